#include "ApiClient/Model/PostmanWorkspacePersistence.h"

#include "CoreClient/CoreString.h"
#include "CoreClient/CoreWriteFailure.h"
#include "Platform/MainThread.h"

#include "ostrevo_core.h"

using nlohmann::json;

PostmanWorkspacePersistence::PostmanWorkspacePersistence()
    : queue_("com.ostrevo.apiClient.workspacePersistence") {}

PostmanWorkspacePersistence::LoadResult PostmanWorkspacePersistence::loadNow() {
    const auto text = takeCoreString(ostrevo_postman_workspace_load());
    if (!text)
        return {LoadStatus::failed, {}};
    const json value = json::parse(text->toStdString(), nullptr, false);
    const auto drafts = PostmanRequestDraft::listFromJson(value);
    if (!drafts)
        return {LoadStatus::unreadable, {}};
    return {LoadStatus::loaded, *drafts};
}

QList<PostmanGroup> PostmanWorkspacePersistence::groupNow(const QList<PostmanRequestDraft>& drafts,
                                                          const QString& searchText) {
    const std::string payload = PostmanRequestDraft::listToJson(drafts).dump();
    const std::string search = searchText.toStdString();
    const auto text = takeCoreString(ostrevo_postman_group_drafts(payload.c_str(), search.c_str()));
    if (!text)
        return {};
    return PostmanGroup::listFromJson(json::parse(text->toStdString(), nullptr, false))
        .value_or(QList<PostmanGroup>{});
}

void PostmanWorkspacePersistence::saveNow(const QList<PostmanRequestDraft>& drafts) {
    const std::string payload = PostmanRequestDraft::listToJson(drafts).dump();
    CoreWriteFailure::check(ostrevo_postman_workspace_save(payload.c_str()),
                            QStringLiteral("api_client_saved_requests.json"));
}

void PostmanWorkspacePersistence::loadWorkspace(const QObject* context,
                                                std::function<void(LoadResult)> done) {
    queue_.async([context, done = std::move(done)] {
        LoadResult result = loadNow();
        Platform::postMainWeak(context, [done, result = std::move(result)] { done(result); });
    });
}

void PostmanWorkspacePersistence::groupDrafts(QList<PostmanRequestDraft> drafts, QString searchText,
                                              const QObject* context,
                                              std::function<void(QList<PostmanGroup>)> done) {
    queue_.async(
        [drafts = std::move(drafts), searchText = std::move(searchText), context, done = std::move(done)] {
            QList<PostmanGroup> groups = groupNow(drafts, searchText);
            Platform::postMainWeak(context, [done, groups = std::move(groups)] { done(groups); });
        });
}

void PostmanWorkspacePersistence::saveWorkspace(QList<PostmanRequestDraft> drafts) {
    queue_.async([drafts = std::move(drafts)] { saveNow(drafts); });
}

PostmanWorkspacePersistence::LoadResult PostmanWorkspacePersistence::loadWorkspaceAndWait() {
    LoadResult result;
    queue_.sync([&] { result = loadNow(); });
    return result;
}

void PostmanWorkspacePersistence::drain() {
    queue_.drain();
}
