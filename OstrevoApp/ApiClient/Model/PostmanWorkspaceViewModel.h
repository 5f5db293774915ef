#pragma once

#include "ApiClient/ImportExport/CapturedTrafficExport.h"
#include "Platform/Scheduler.h"
#include "ApiClient/Model/PostmanGroup.h"
#include "ApiClient/Model/PostmanTabSnapshot.h"
#include "ApiClient/Model/PostmanWorkspacePersistence.h"
#include "ApiClient/Model/TabSessionWriter.h"
#include "Traffic/TrafficEntry.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>

class EnvironmentManager;
class ImportedScriptTrust;
class NavigationManager;

// The API client's workspace: open tabs and their stored session, saved requests (kept by the core) with
// their grouping, imports and the export of captured traffic. Main thread.
class PostmanWorkspaceViewModel : public QObject {
    Q_OBJECT

public:
    static inline const QString tabSessionKey = QStringLiteral("postman.workspace.tabSession.v1");
    static constexpr int regroupDelayMs = 180;
    static constexpr int autosaveIntervalMs = 900;

    using ExportEnvironmentProfile = CapturedTrafficExport::ExportEnvironmentProfile;
    using TabSessionSnapshot = ::TabSessionSnapshot;
    struct RestoredSession {
        QList<PostmanTabRef> tabs;
        std::optional<QUuid> selectedTabID;
    };
    struct AppGroupExportSummary {
        qint64 total = 0;
        qint64 connectSkipped = 0;
        qint64 malformedSkipped = 0;
        qint64 duplicateSkipped = 0;
        qint64 exported = 0;
        qint64 envCreated = 0;
        qint64 envUpdated = 0;
        bool operator==(const AppGroupExportSummary& other) const = default;
    };

    // Imported scripts are recorded with scriptTrust; a captured request opened here shows the API client
    // through navigation.
    PostmanWorkspaceViewModel(Platform::Scheduler& scheduler, EnvironmentManager& environments,
                              ImportedScriptTrust& scriptTrust, NavigationManager& navigation,
                              QObject* parent = nullptr);
    ~PostmanWorkspaceViewModel() override;

    // The timers and background work of the workspace, for its views too.
    Platform::Scheduler& scheduler() const { return scheduler_; }

    // Tabs and the tab session.
    const QList<PostmanTabRef>& tabs() const { return tabs_; }
    const std::optional<QUuid>& selectedTabID() const { return selectedTabID_; }
    // Selecting alone is not a change of the session.
    void setSelectedTabID(const std::optional<QUuid>& id);
    PostmanTabRef selectedTab() const;
    std::optional<QString> activeCollectionScopeKey() const;
    void newTab();
    void closeTab(const QUuid& id);
    void saveTabSessionNow();
    TabSessionSnapshot makeTabSessionSnapshot() const;
    static std::optional<RestoredSession> restoreTabSession(const Platform::UserDefaults& settings);
    // Waits for the tab-session writes handed over so far (tests, shutdown).
    void flushTabSessionWrites() { sessionWriter_.drain(); }

    // Saved requests.
    const QList<PostmanRequestDraft>& savedRequests() const { return savedRequests_; }
    const std::optional<QUuid>& selectedSavedRequestID() const { return selectedSavedRequestID_; }
    void setSelectedSavedRequestID(const std::optional<QUuid>& id);
    const QString& collectionSearchText() const { return collectionSearchText_; }
    void setCollectionSearchText(const QString& text);
    const QList<PostmanGroup>& groupedRequests() const { return groupedRequests_; }
    bool didLoad() const { return didLoad_; }
    // The first load has completed (successfully or not).
    bool isLoaded() const { return loaded_; }
    PostmanWorkspacePersistence& persistence() { return persistence_; }

    void loadIfNeeded();
    void applyLoadedWorkspace(const PostmanWorkspacePersistence::LoadResult& result);
    void scheduleRegroup();
    void openSavedRequest(const PostmanRequestDraft& draft);
    void saveCurrentTab();
    void saveTab(const PostmanTabRef& tab);
    void saveCurrentTabAs(const QString& name, const QString& folder);
    void saveTabAs(const PostmanTabRef& tab, const QString& name, const QString& folder);
    void deleteSavedRequest(const QUuid& id);
    void deleteCollection(const QString& folder);
    // Rewrites, in the scope's saved requests, the token rows that hold token (or "Bearer " + token).
    void normalizeTokenHeaders(const QString& scopeKey, const QString& variableName, const QString& token);
    void persistSavedRequests();

    // Imports and exports.
    void exportJSONBundle(const QString& path); // throws QuenloftJSONExportError
    void importJSONBundle(const QString& path); // throws BundleReadError or QuenloftJSONImportError
    void mergeImportedDrafts(const QList<PostmanRequestDraft>& drafts);
    // Throws CurlImportError; returns what of the command the tab does not carry.
    QStringList importCurl(const QString& text, bool openInNewTab);
    void openCapturedRequest(const HttpRequest& request, const QString& host, const QString& scheme);
    AppGroupExportSummary exportAppGroup(const QList<TrafficEntry>& entries, const QString& collectionName);

signals:
    void tabsChanged();
    void selectedTabIDChanged();
    void savedRequestsChanged();
    void selectedSavedRequestIDChanged();
    void collectionSearchTextChanged();
    void groupedRequestsChanged();
    void loadCompleted();

private:
    EnvironmentManager& environments() const;
    void observeTab(const PostmanTabRef& tab);
    void noteSessionChange();
    // Arms the next autosave pass unless one is waiting: a workspace nobody edits waits on no timer.
    void startSessionAutosave();
    void autosavePass();
    void setSavedRequests(const QList<PostmanRequestDraft>& drafts);
    // Runs change now when the first load is done; otherwise starts the load and runs it right after.
    void whenLoaded(std::function<void()> change);
    // Waits for the first load on the worker when it has not completed.
    void ensureLoadedNow();
    void storeDraft(const PostmanTabRef& tab, const PostmanRequestDraft& draft);

    Platform::Scheduler& scheduler_;
    EnvironmentManager& environments_;
    ImportedScriptTrust& scriptTrust_;
    NavigationManager& navigation_;
    QList<PostmanTabRef> tabs_;
    std::optional<QUuid> selectedTabID_;
    QList<PostmanRequestDraft> savedRequests_;
    std::optional<QUuid> selectedSavedRequestID_;
    QString collectionSearchText_;
    QList<PostmanGroup> groupedRequests_;
    PostmanWorkspacePersistence persistence_;
    TabSessionWriter sessionWriter_;
    bool didLoad_ = false;
    bool loaded_ = false;
    // The core's store holds text this version cannot read: never write over it.
    bool storeReadOnly_ = false;
    QList<std::function<void()>> pendingChanges_;
    Platform::Scheduler::TaskRef regroupTask_;
    quint64 regroupGeneration_ = 0;
    Platform::Scheduler::TaskRef sessionAutosaveTask_;
    std::optional<QPair<QList<PostmanRequestDraft>, QString>> lastRegroupSignature_;
    qint64 sessionChangeCount_ = 0;
    qint64 lastSavedSessionChangeCount_ = -1;
    QHash<QUuid, QMetaObject::Connection> tabObservers_;
};
