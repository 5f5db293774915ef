#pragma once

#include "ApiClient/Model/PostmanGroup.h"
#include "Platform/UserDefaults.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The collections sidebar as flat rows: one root, a folder per collection, the saved requests of expanded
// folders. Expansion survives relaunches in the user defaults; on a first run every collection present at the
// first rebuild starts expanded. Main thread.
class CollectionsTreeModel {
public:
    static inline const QString rootTitle = QStringLiteral("Sample Collections");
    static inline const QString rootExpandedKey = QStringLiteral("postman.collections.rootExpanded");
    static inline const QString expandedFoldersKey = QStringLiteral("postman.collections.expandedFolders");
    static inline const QString expansionInitializedKey =
        QStringLiteral("postman.collections.expansionInitialized");

    struct Row {
        enum class Kind { root, folder, item };
        Kind kind = Kind::root;
        QString title;             // root and folder
        QString key;               // folder: its expansion key; item: its folder's key
        QString host;              // folder: the collection's name as given
        PostmanRequestDraft draft; // item
    };
    struct MenuItem {
        enum class Action { exportAll, exportCollection, deleteCollection, deleteRequest, separator };
        QString title;
        Action action = Action::separator;
        QString payload; // the folder's host, or the request id
    };

    // Reads the stored expansion state.
    explicit CollectionsTreeModel(Platform::UserDefaults& settings);

    static QString folderKey(const QString& host);
    // The last non-empty "/" part, trimmed of spaces and tabs; the host itself when there is none.
    static QString folderTitle(const QString& host);
    static int rowHeight(Row::Kind kind);

    void setGrouped(const QList<PostmanGroup>& grouped);
    const QList<PostmanGroup>& grouped() const { return grouped_; }
    void setSelectedID(const std::optional<QUuid>& id) { selectedID_ = id; }
    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    const QList<Row>& rows() const { return rows_; }
    bool isRootExpanded() const { return rootExpanded_; }
    bool isFolderExpanded(const QString& key) const { return expandedFolders_.contains(key); }

    void rebuildRows();
    // Toggles a folder or the root (storing the state), or returns the saved request an item opens.
    std::optional<PostmanRequestDraft> activate(int row);
    QList<MenuItem> menuFor(int row) const;
    // The hosts of every collection that shares host's key, in order.
    QStringList hostsSharingKey(const QString& host) const;

private:
    void storeFolders();

    Platform::UserDefaults& settings_;
    QList<PostmanGroup> grouped_;
    std::optional<QUuid> selectedID_;
    QList<Row> rows_;
    bool rootExpanded_ = true;
    QSet<QString> expandedFolders_;
    bool didInitExpansion_ = false;
};
