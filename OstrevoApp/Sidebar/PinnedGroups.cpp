#include "Sidebar/PinnedGroups.h"

namespace PinnedGroups {

QStringList names(const QList<PinnedPattern>& patterns) {
    QStringList names;
    for (const PinnedPattern& pattern : patterns) {
        if (!names.contains(pattern.name)) {
            names.append(pattern.name);
        }
    }
    return names;
}

QList<PinnedPattern> members(const QList<PinnedPattern>& patterns, const QString& name) {
    QList<PinnedPattern> group;
    for (const PinnedPattern& pattern : patterns) {
        if (pattern.name == name) {
            group.append(pattern);
        }
    }
    return group;
}

QSet<QString> domains(const QList<PinnedPattern>& patterns) {
    QSet<QString> domains;
    for (const PinnedPattern& pattern : patterns) {
        domains.insert(pattern.domain);
    }
    return domains;
}

bool isLoneRow(const QList<PinnedPattern>& group) {
    return group.size() == 1 && group.first().name == group.first().domain;
}

} // namespace PinnedGroups
