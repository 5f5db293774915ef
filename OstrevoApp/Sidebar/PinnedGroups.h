#pragma once

#include "CoreClient/PinnedPattern.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The pinned patterns as the rail lists them: one block per name, in order of first appearance.
namespace PinnedGroups {

// Names in order of first appearance, case-sensitive.
QStringList names(const QList<PinnedPattern>& patterns);
// The patterns of that name, in their order.
QList<PinnedPattern> members(const QList<PinnedPattern>& patterns, const QString& name);
QSet<QString> domains(const QList<PinnedPattern>& patterns);
// A single pattern named after its own host stands alone; anything else is a group block.
bool isLoneRow(const QList<PinnedPattern>& group);

} // namespace PinnedGroups
