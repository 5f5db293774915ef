#pragma once

#include "Sidebar/HostNode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// An app row of the All-apps outline, pooled by its lower-cased name across updates.
class AppGroupNode {
public:
    AppGroupNode(QString key, QString displayName, const QStringList& hosts);

    const QString key;
    // The letter case of the name when the node was made; a later case change keeps it.
    const QString displayName;
    QList<std::shared_ptr<HostNode>> hostNodes;

    QStringList hosts() const;
    bool hasHosts(const QStringList& hosts) const;
    // Reuses the node of every host still listed, in the new order.
    void updateHosts(const QStringList& hosts);
};
