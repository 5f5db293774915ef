#include "Sidebar/AppGroupNode.h"

#include <QHash>

AppGroupNode::AppGroupNode(QString key, QString displayName, const QStringList& hosts)
    : key(std::move(key)), displayName(std::move(displayName)) {
    hostNodes.reserve(hosts.size());
    for (const QString& host : hosts) {
        hostNodes.append(std::make_shared<HostNode>(host, this));
    }
}

QStringList AppGroupNode::hosts() const {
    QStringList result;
    result.reserve(hostNodes.size());
    for (const auto& node : hostNodes) {
        result.append(node->host);
    }
    return result;
}

bool AppGroupNode::hasHosts(const QStringList& hosts) const {
    if (hosts.size() != hostNodes.size()) {
        return false;
    }
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        if (hostNodes[i]->host != hosts[i]) {
            return false;
        }
    }
    return true;
}

void AppGroupNode::updateHosts(const QStringList& hosts) {
    QHash<QString, std::shared_ptr<HostNode>> byHost;
    for (const auto& node : hostNodes) {
        byHost.insert(node->host, node);
    }
    QList<std::shared_ptr<HostNode>> next;
    next.reserve(hosts.size());
    for (const QString& host : hosts) {
        auto existing = byHost.value(host);
        next.append(existing ? existing : std::make_shared<HostNode>(host, this));
    }
    hostNodes = std::move(next);
}
