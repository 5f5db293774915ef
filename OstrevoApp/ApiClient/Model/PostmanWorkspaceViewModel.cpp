#include "ApiClient/Model/PostmanWorkspaceViewModel.h"

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/ImportExport/WorkspaceBundleFile.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/AppGroupEnvironments.h"
#include "ApiClient/Model/AppGroupExportPlan.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/SavedRequestDrafts.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>

namespace {

void logLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void fillScopeKeys(QList<ApiEnvironment>& environments, const std::optional<QString>& scope) {
    if (!scope)
        return;
    for (ApiEnvironment& e : environments) {
        if (!e.collectionScopeKey || e.collectionScopeKey->trimmed().isEmpty())
            e.collectionScopeKey = scope;
    }
}

} // namespace

PostmanWorkspaceViewModel::PostmanWorkspaceViewModel(Platform::Scheduler& scheduler,
                                                     EnvironmentManager& environments,
                                                     ImportedScriptTrust& scriptTrust,
                                                     NavigationManager& navigation, QObject* parent)
    : QObject(parent), scheduler_(scheduler), environments_(environments), scriptTrust_(scriptTrust),
      navigation_(navigation), sessionWriter_(tabSessionKey, environments.settings()) {
    tabs_ = {PostmanTabState::create()};
    if (auto restored = restoreTabSession(environments.settings())) {
        tabs_ = restored->tabs;
        selectedTabID_ =
            restored->selectedTabID ? restored->selectedTabID : std::optional<QUuid>(tabs_.first()->id());
    } else {
        selectedTabID_ = tabs_.first()->id();
    }
    for (const PostmanTabRef& tab : tabs_)
        observeTab(tab);
    startSessionAutosave();
}

PostmanWorkspaceViewModel::~PostmanWorkspaceViewModel() {
    if (regroupTask_)
        regroupTask_->cancel();
    if (sessionAutosaveTask_)
        sessionAutosaveTask_->cancel();
    for (const auto& connection : std::as_const(tabObservers_))
        disconnect(connection);
    persistence_.drain();
    sessionWriter_.drain();
}

EnvironmentManager& PostmanWorkspaceViewModel::environments() const {
    return environments_;
}

// ---- tabs and the tab session ----

std::optional<PostmanWorkspaceViewModel::RestoredSession>
PostmanWorkspaceViewModel::restoreTabSession(const Platform::UserDefaults& settings) {
    const QByteArray data = settings.data(tabSessionKey);
    if (data.isEmpty())
        return std::nullopt;
    const auto snapshot = TabSessionSnapshot::decode(data);
    if (!snapshot || snapshot->tabs.isEmpty())
        return std::nullopt;
    RestoredSession session;
    for (const PostmanTabSnapshot& t : snapshot->tabs)
        session.tabs.append(PostmanTabState::restoreFromSnapshot(t));
    session.selectedTabID = snapshot->selectedTabID;
    return session;
}

void PostmanWorkspaceViewModel::observeTab(const PostmanTabRef& tab) {
    if (const auto it = tabObservers_.find(tab->id()); it != tabObservers_.end())
        disconnect(*it);
    tabObservers_.insert(
        tab->id(), connect(tab.get(), &PostmanTabState::willChange, this, [this] { noteSessionChange(); }));
}

void PostmanWorkspaceViewModel::setSelectedTabID(const std::optional<QUuid>& id) {
    selectedTabID_ = id;
    emit selectedTabIDChanged();
}

PostmanTabRef PostmanWorkspaceViewModel::selectedTab() const {
    if (tabs_.isEmpty())
        return nullptr;
    if (selectedTabID_) {
        for (const PostmanTabRef& t : tabs_) {
            if (t->id() == *selectedTabID_)
                return t;
        }
    }
    return tabs_.first();
}

std::optional<QString> PostmanWorkspaceViewModel::activeCollectionScopeKey() const {
    if (const PostmanTabRef tab = selectedTab(); tab && tab->collectionScopeKey())
        return CollectionScope::normalizedCollectionScopeKey(tab->collectionScopeKey());
    if (selectedSavedRequestID_) {
        for (const PostmanRequestDraft& d : savedRequests_) {
            if (d.id == *selectedSavedRequestID_)
                return CollectionScope::normalizedCollectionScopeKey(d.folderHost);
        }
    }
    return std::nullopt;
}

void PostmanWorkspaceViewModel::newTab() {
    PostmanTabRef tab = PostmanTabState::create();
    tabs_.append(tab);
    emit tabsChanged();
    setSelectedTabID(tab->id());
    observeTab(tab);
    noteSessionChange();
    saveTabSessionNow();
}

void PostmanWorkspaceViewModel::closeTab(const QUuid& id) {
    if (tabs_.size() < 2)
        return;
    tabs_.removeIf([&](const PostmanTabRef& t) { return t->id() == id; });
    emit tabsChanged();
    if (const auto it = tabObservers_.find(id); it != tabObservers_.end()) {
        disconnect(*it);
        tabObservers_.erase(it);
    }
    if (selectedTabID_ == id)
        setSelectedTabID(tabs_.last()->id());
    noteSessionChange();
    saveTabSessionNow();
}

TabSessionSnapshot PostmanWorkspaceViewModel::makeTabSessionSnapshot() const {
    TabSessionSnapshot snapshot;
    for (const PostmanTabRef& t : tabs_)
        snapshot.tabs.append(PostmanTabSnapshot::fromTab(*t));
    snapshot.selectedTabID = selectedTabID_;
    return snapshot;
}

void PostmanWorkspaceViewModel::saveTabSessionNow() {
    lastSavedSessionChangeCount_ = sessionChangeCount_;
    sessionWriter_.write(makeTabSessionSnapshot().encode());
}

void PostmanWorkspaceViewModel::noteSessionChange() {
    ++sessionChangeCount_;
    startSessionAutosave();
}

void PostmanWorkspaceViewModel::startSessionAutosave() {
    if (sessionAutosaveTask_)
        return;
    sessionAutosaveTask_ = scheduler_.after(autosaveIntervalMs, this, [this] { autosavePass(); });
}

void PostmanWorkspaceViewModel::autosavePass() {
    sessionAutosaveTask_.reset();
    if (sessionChangeCount_ != lastSavedSessionChangeCount_)
        saveTabSessionNow();
}

// ---- saved requests ----

void PostmanWorkspaceViewModel::setSavedRequests(const QList<PostmanRequestDraft>& drafts) {
    savedRequests_ = drafts;
    emit savedRequestsChanged();
}

void PostmanWorkspaceViewModel::setSelectedSavedRequestID(const std::optional<QUuid>& id) {
    selectedSavedRequestID_ = id;
    emit selectedSavedRequestIDChanged();
}

void PostmanWorkspaceViewModel::setCollectionSearchText(const QString& text) {
    collectionSearchText_ = text;
    emit collectionSearchTextChanged();
}

void PostmanWorkspaceViewModel::loadIfNeeded() {
    if (didLoad_)
        return;
    didLoad_ = true;
    persistence_.loadWorkspace(
        this, [this](PostmanWorkspacePersistence::LoadResult result) { applyLoadedWorkspace(result); });
}

void PostmanWorkspaceViewModel::whenLoaded(std::function<void()> change) {
    if (loaded_) {
        change();
        return;
    }
    // Writing before the stored list arrived would replace the store with a partial list.
    pendingChanges_.append(std::move(change));
    loadIfNeeded();
}

void PostmanWorkspaceViewModel::ensureLoadedNow() {
    if (loaded_)
        return;
    didLoad_ = true;
    // An answer of a load already under way arrives later and is then ignored.
    applyLoadedWorkspace(persistence_.loadWorkspaceAndWait());
}

void PostmanWorkspaceViewModel::applyLoadedWorkspace(const PostmanWorkspacePersistence::LoadResult& result) {
    if (loaded_)
        return;
    loaded_ = true;
    using Status = PostmanWorkspacePersistence::LoadStatus;
    switch (result.status) {
    case Status::loaded:
        if (result.drafts.isEmpty()) {
            setSavedRequests(SavedRequestDrafts::samples(ApiClientJson::nowSecondsSince2001()));
            persistSavedRequests();
        } else {
            setSavedRequests(result.drafts);
        }
        break;
    case Status::failed:
        // The core could not read its store and set the file aside; an empty list is not an empty store, so
        // no samples are seeded over it.
        logLine(
            QStringLiteral("[Quenloft][API Client] saved requests could not be loaded; no samples seeded"));
        break;
    case Status::unreadable:
        storeReadOnly_ = true;
        logLine(QStringLiteral(
            "[Quenloft][API Client] saved requests are unreadable; the store is left untouched"));
        break;
    }
    scheduleRegroup();
    const auto pending = std::exchange(pendingChanges_, {});
    for (const auto& change : pending)
        change();
    emit loadCompleted();
}

void PostmanWorkspaceViewModel::persistSavedRequests() {
    if (!loaded_) {
        whenLoaded([this] { persistSavedRequests(); });
        return;
    }
    if (storeReadOnly_)
        return;
    persistence_.saveWorkspace(savedRequests_);
}

void PostmanWorkspaceViewModel::scheduleRegroup() {
    const QString lowered = collectionSearchText_.toLower();
    if (lastRegroupSignature_ && lastRegroupSignature_->first == savedRequests_ &&
        lastRegroupSignature_->second == lowered)
        return;
    lastRegroupSignature_ = QPair<QList<PostmanRequestDraft>, QString>(savedRequests_, lowered);
    if (regroupTask_)
        regroupTask_->cancel();
    const quint64 generation = ++regroupGeneration_;
    regroupTask_ = scheduler_.after(
        regroupDelayMs, this, [this, generation, drafts = savedRequests_, search = collectionSearchText_] {
            if (generation != regroupGeneration_)
                return;
            persistence_.groupDrafts(drafts, search, this, [this, generation](QList<PostmanGroup> groups) {
                // A newer regrouping was scheduled meanwhile: this answer is stale.
                if (generation != regroupGeneration_)
                    return;
                groupedRequests_ = groups;
                emit groupedRequestsChanged();
            });
        });
}

void PostmanWorkspaceViewModel::openSavedRequest(const PostmanRequestDraft& draft) {
    const PostmanTabRef tab = selectedTab();
    if (!tab)
        return;
    tab->applyDraft(draft);
    setSelectedSavedRequestID(draft.id);
    noteSessionChange();
    saveTabSessionNow();
}

void PostmanWorkspaceViewModel::storeDraft(const PostmanTabRef& tab, const PostmanRequestDraft& draft) {
    whenLoaded([this, tab, draft] {
        QList<PostmanRequestDraft> list = savedRequests_;
        SavedRequestDrafts::upsert(list, draft);
        setSavedRequests(list);
        setSelectedSavedRequestID(draft.id);
        tab->setSavedRequestID(draft.id);
        scheduleRegroup();
        persistSavedRequests();
    });
}

void PostmanWorkspaceViewModel::saveCurrentTab() {
    if (const PostmanTabRef tab = selectedTab())
        saveTab(tab);
}

void PostmanWorkspaceViewModel::saveTab(const PostmanTabRef& tab) {
    if (!tab)
        return;
    // Each tab writes to its own saved request, whatever the sidebar has selected.
    storeDraft(tab, SavedRequestDrafts::fromTab(*tab, tab->savedRequestID()));
}

void PostmanWorkspaceViewModel::saveCurrentTabAs(const QString& name, const QString& folder) {
    if (const PostmanTabRef tab = selectedTab())
        saveTabAs(tab, name, folder);
}

void PostmanWorkspaceViewModel::saveTabAs(const PostmanTabRef& tab, const QString& name,
                                          const QString& folder) {
    if (!tab)
        return;
    PostmanRequestDraft draft = SavedRequestDrafts::fromTab(*tab, tab->savedRequestID());
    if (!name.isEmpty())
        draft.name = name;
    if (!folder.isEmpty())
        draft.folderHost = folder;
    tab->setCollectionScopeKey(CollectionScope::normalizedCollectionScopeKey(draft.folderHost));
    storeDraft(tab, draft);
}

void PostmanWorkspaceViewModel::deleteSavedRequest(const QUuid& id) {
    whenLoaded([this, id] {
        QList<PostmanRequestDraft> list = savedRequests_;
        list.removeIf([&](const PostmanRequestDraft& d) { return d.id == id; });
        setSavedRequests(list);
        if (selectedSavedRequestID_ == id)
            setSelectedSavedRequestID(std::nullopt);
        scheduleRegroup();
        persistSavedRequests();
    });
}

void PostmanWorkspaceViewModel::deleteCollection(const QString& folder) {
    whenLoaded([this, key = folder.trimmed().toLower()] {
        QList<PostmanRequestDraft> list = savedRequests_;
        CollectionScope::removeDraftsWithFolderKey(list, key);
        setSavedRequests(list);
        if (selectedSavedRequestID_ && std::none_of(list.begin(), list.end(), [&](const auto& d) {
                return d.id == *selectedSavedRequestID_;
            }))
            setSelectedSavedRequestID(std::nullopt);
        scheduleRegroup();
        persistSavedRequests();
    });
}

void PostmanWorkspaceViewModel::normalizeTokenHeaders(const QString& scopeKey, const QString& variableName,
                                                      const QString& token) {
    const QString key = scopeKey.trimmed().toLower();
    const QString literal = token.trimmed();
    if (key.isEmpty() || literal.isEmpty())
        return;
    whenLoaded([this, key, literal,
                placeholder = QStringLiteral("{{") + variableName + QStringLiteral("}}")] {
        QList<PostmanRequestDraft> list = savedRequests_;
        if (!SavedRequestDrafts::replaceTokenHeaders(list, key, literal, placeholder))
            return;
        setSavedRequests(list);
        scheduleRegroup();
        persistSavedRequests();
    });
}

// ---- bundle and imports ----

void PostmanWorkspaceViewModel::exportJSONBundle(const QString& path) {
    // The file must hold the stored requests, so the first load is waited for here.
    ensureLoadedNow();
    QuenloftApiClientImportEnvelope envelope;
    envelope.format = QuenloftApiClientImportEnvelope::formatName;
    envelope.workspace = savedRequests_;
    envelope.environments = environments().environments();
    envelope.globals = environments().globals();
    WorkspaceBundleFile::write(path, envelope);
}

void PostmanWorkspaceViewModel::importJSONBundle(const QString& path) {
    WorkspaceBundleFile::Contents contents = WorkspaceBundleFile::read(path);
    using Shape = WorkspaceBundleFile::Contents::Shape;
    switch (contents.shape) {
    case Shape::bundle:
        if (!contents.requests.isEmpty())
            mergeImportedDrafts(contents.requests);
        fillScopeKeys(contents.environments, CollectionScope::singleCollectionScopeKey(contents.requests));
        environments().mergeImported(contents.environments.isEmpty() ? std::nullopt
                                                                     : std::optional(contents.environments),
                                     contents.globals);
        return;
    case Shape::requests:
        mergeImportedDrafts(contents.requests);
        return;
    case Shape::environments:
        ensureLoadedNow();
        fillScopeKeys(contents.environments, CollectionScope::singleCollectionScopeKey(savedRequests_));
        environments().mergeImported(contents.environments, std::nullopt);
        return;
    }
}

void PostmanWorkspaceViewModel::mergeImportedDrafts(const QList<PostmanRequestDraft>& drafts) {
    if (drafts.isEmpty())
        return;
    // Scripts from a file are shown to the user before they first run.
    for (const PostmanRequestDraft& d : drafts) {
        scriptTrust_.recordImported(d.preRequestScript);
        scriptTrust_.recordImported(d.testScript);
    }
    whenLoaded([this, drafts] {
        QList<PostmanRequestDraft> list = savedRequests_;
        SavedRequestDrafts::merge(list, drafts);
        // Only what the import matched is reduced: stored requests it did not touch stay as they are.
        setSavedRequests(list);
        scheduleRegroup();
        persistSavedRequests();
    });
}

QStringList PostmanWorkspaceViewModel::importCurl(const QString& text, bool openInNewTab) {
    if (openInNewTab) {
        // Parse before opening, so a failed import leaves no blank tab behind.
        (void)CurlImportParser::parse(text);
        newTab();
    }
    const PostmanTabRef tab = selectedTab();
    if (!tab)
        return {};
    const QStringList notTaken = tab->applyCurlCommand(text);
    setSelectedSavedRequestID(std::nullopt);
    saveTabSessionNow();
    return notTaken;
}

void PostmanWorkspaceViewModel::openCapturedRequest(const HttpRequest& request, const QString& host,
                                                    const QString& scheme) {
    loadIfNeeded();
    newTab();
    const PostmanTabRef tab = selectedTab();
    if (!tab)
        return;
    tab->applyCapturedRequest(request, host, scheme);
    setSelectedSavedRequestID(std::nullopt);
    saveTabSessionNow();
    navigation_.setTrafficRailSection(TrafficRailSection::postman);
}

// ---- captured traffic into a collection ----

PostmanWorkspaceViewModel::AppGroupExportSummary
PostmanWorkspaceViewModel::exportAppGroup(const QList<TrafficEntry>& entries, const QString& collectionName) {
    const AppGroupExportPlan plan = AppGroupExportPlan::make(entries, collectionName);
    AppGroupExportSummary summary;
    summary.total = plan.total;
    summary.connectSkipped = plan.connectSkipped;
    summary.malformedSkipped = plan.malformedSkipped;
    summary.duplicateSkipped = plan.duplicateSkipped;
    if (plan.drafts.isEmpty())
        return summary;

    summary.exported = plan.drafts.size();
    mergeImportedDrafts(plan.drafts);
    whenLoaded([this, collectionName] {
        const QString wanted = collectionName.trimmed();
        for (const PostmanRequestDraft& d : savedRequests_) {
            if (d.folderHost.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
                setSelectedSavedRequestID(d.id);
                break;
            }
        }
    });

    const AppGroupEnvironments::Counts counts = AppGroupEnvironments::apply(environments(), plan, collectionName);
    summary.envCreated = counts.created;
    summary.envUpdated = counts.updated;

    QString line =
        QStringLiteral("[Quenloft][API Client] app-group export total=%1 exported=%2 connectSkipped=%3 "
                       "malformedSkipped=%4 duplicateSkipped=%5 envCreated=%6 envUpdated=%7")
            .arg(summary.total)
            .arg(summary.exported)
            .arg(summary.connectSkipped)
            .arg(summary.malformedSkipped)
            .arg(summary.duplicateSkipped)
            .arg(summary.envCreated)
            .arg(summary.envUpdated);
    if (plan.binaryBodies > 0)
        line += QStringLiteral(" binaryBodiesDropped=") + QString::number(plan.binaryBodies);
    logLine(line);
    return summary;
}
