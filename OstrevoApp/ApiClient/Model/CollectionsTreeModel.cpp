#include "ApiClient/Model/CollectionsTreeModel.h"

#include "Platform/UserDefaults.h"

#include <QStringList>

namespace {

QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CollectionsTreeModel::CollectionsTreeModel(Platform::UserDefaults& settings) : settings_(settings) {
    auto& defaults = settings_;
    const QVariant root = defaults.value(rootExpandedKey);
    rootExpanded_ = root.isValid() && root.typeId() == QMetaType::Bool ? root.toBool() : true;
    const QVariant folders = defaults.value(expandedFoldersKey);
    if (folders.isValid()) {
        for (const QString& key : folders.toStringList())
            expandedFolders_.insert(key);
    }
}

QString CollectionsTreeModel::folderKey(const QString& host) {
    return host.toLower().trimmed();
}

QString CollectionsTreeModel::folderTitle(const QString& host) {
    const QStringList parts = host.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? host : trimSpacesAndTabs(parts.last());
}

int CollectionsTreeModel::rowHeight(Row::Kind kind) {
    switch (kind) {
    case Row::Kind::root:
        return 34;
    case Row::Kind::folder:
        return 30;
    case Row::Kind::item:
        return 36;
    }
    return 30;
}

void CollectionsTreeModel::setGrouped(const QList<PostmanGroup>& grouped) {
    grouped_ = grouped;
    rebuildRows();
}

void CollectionsTreeModel::rebuildRows() {
    rows_.clear();
    if (grouped_.isEmpty())
        return;
    if (!didInitExpansion_) {
        didInitExpansion_ = true;
        if (!settings_.boolValue(expansionInitializedKey)) {
            expandedFolders_.clear();
            for (const PostmanGroup& g : grouped_)
                expandedFolders_.insert(folderKey(g.host));
        }
    }
    rows_.append(Row{Row::Kind::root, rootTitle, {}, {}, {}});
    if (!rootExpanded_)
        return;
    for (const PostmanGroup& g : grouped_) {
        const QString key = folderKey(g.host);
        rows_.append(Row{Row::Kind::folder, folderTitle(g.host), key, g.host, {}});
        if (!expandedFolders_.contains(key))
            continue;
        for (const PostmanRequestDraft& d : g.items)
            rows_.append(Row{Row::Kind::item, {}, key, {}, d});
    }
}

void CollectionsTreeModel::storeFolders() {
    QStringList list(expandedFolders_.cbegin(), expandedFolders_.cend());
    auto& defaults = settings_;
    defaults.setValue(expandedFoldersKey, list);
    defaults.setValue(expansionInitializedKey, true);
}

std::optional<PostmanRequestDraft> CollectionsTreeModel::activate(int row) {
    if (row < 0 || row >= rows_.size())
        return std::nullopt;
    const Row r = rows_[row];
    switch (r.kind) {
    case Row::Kind::item:
        selectedID_ = r.draft.id;
        return r.draft;
    case Row::Kind::folder:
        if (expandedFolders_.contains(r.key))
            expandedFolders_.remove(r.key);
        else
            expandedFolders_.insert(r.key);
        storeFolders();
        rebuildRows();
        return std::nullopt;
    case Row::Kind::root: {
        rootExpanded_ = !rootExpanded_;
        auto& defaults = settings_;
        defaults.setValue(rootExpandedKey, rootExpanded_);
        defaults.setValue(expansionInitializedKey, true);
        rebuildRows();
        return std::nullopt;
    }
    }
    return std::nullopt;
}

QList<CollectionsTreeModel::MenuItem> CollectionsTreeModel::menuFor(int row) const {
    if (row < 0 || row >= rows_.size())
        return {};
    const Row& r = rows_[row];
    switch (r.kind) {
    case Row::Kind::root:
        return {{QString::fromUtf8("Export Postman Package (") + r.title + QString::fromUtf8(")\u2026"),
                 MenuItem::Action::exportAll,
                 {}}};
    case Row::Kind::folder:
        return {
            {QString::fromUtf8("Export Postman Package\u2026"), MenuItem::Action::exportCollection, r.host},
            {{}, MenuItem::Action::separator, {}},
            {QStringLiteral("Delete Collection \"") + r.title + QStringLiteral("\""),
             MenuItem::Action::deleteCollection, r.host}};
    case Row::Kind::item:
        return {{QStringLiteral("Delete Request"), MenuItem::Action::deleteRequest,
                 r.draft.id.toString(QUuid::WithoutBraces)}};
    }
    return {};
}

QStringList CollectionsTreeModel::hostsSharingKey(const QString& host) const {
    const QString key = folderKey(host);
    QStringList out;
    for (const PostmanGroup& g : grouped_) {
        if (folderKey(g.host) == key && !out.contains(g.host))
            out.append(g.host);
    }
    return out;
}
