#pragma once

#include <QString>

class AppGroupNode;

// A host row of the All-apps outline; kept while its host stays listed so the row keeps its identity.
class HostNode {
public:
    HostNode(QString host, AppGroupNode* parent) : host(std::move(host)), parent(parent) {}

    const QString host;
    // The app row it sits under; the tree model needs it to answer a child's parent.
    AppGroupNode* const parent;
};
