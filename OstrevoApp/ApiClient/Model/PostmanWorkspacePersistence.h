#pragma once

#include "ApiClient/Model/PostmanGroup.h"
#include "Platform/SerialQueue.h"

#include <functional>

class QObject;

// Runs the core's three saved-request calls one at a time on its own worker thread, each on a copy handed
// over by the main thread. Results come back on the main thread.
class PostmanWorkspacePersistence {
public:
    enum class LoadStatus {
        loaded,     // the store's list (possibly empty)
        failed,     // the core answered NULL: it could not read its store
        unreadable, // the core's text is not a list of saved requests
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::failed;
        QList<PostmanRequestDraft> drafts;
    };

    PostmanWorkspacePersistence();

    void loadWorkspace(const QObject* context, std::function<void(LoadResult)> done);
    // The same load, run on the worker while the caller waits.
    LoadResult loadWorkspaceAndWait();
    void groupDrafts(QList<PostmanRequestDraft> drafts, QString searchText, const QObject* context,
                     std::function<void(QList<PostmanGroup>)> done);
    void saveWorkspace(QList<PostmanRequestDraft> drafts);
    // Waits until every call handed over so far has finished (results may still be queued to main).
    void drain();

    // The calls themselves, on the calling thread.
    static LoadResult loadNow();
    static QList<PostmanGroup> groupNow(const QList<PostmanRequestDraft>& drafts, const QString& searchText);
    static void saveNow(const QList<PostmanRequestDraft>& drafts);

private:
    Platform::SerialQueue queue_;
};
