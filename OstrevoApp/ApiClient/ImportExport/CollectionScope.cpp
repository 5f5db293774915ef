#include "ApiClient/ImportExport/CollectionScope.h"

#include <QSet>

namespace CollectionScope {

std::optional<QString> normalizedCollectionScopeKey(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString key = text->trimmed().toLower();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

QString folderKey(const PostmanRequestDraft& draft) {
    return draft.folderHost.trimmed().toLower();
}

std::optional<QString> singleCollectionScopeKey(const QList<PostmanRequestDraft>& drafts) {
    std::optional<QString> found;
    for (const PostmanRequestDraft& d : drafts) {
        const QString key = folderKey(d);
        if (key.isEmpty())
            continue;
        if (found && *found != key)
            return std::nullopt;
        found = key;
    }
    return found;
}

QList<PostmanRequestDraft> dedupeDraftsByFingerprint(const QList<PostmanRequestDraft>& drafts) {
    QSet<QString> seen;
    QList<PostmanRequestDraft> out;
    for (const PostmanRequestDraft& d : drafts) {
        const QString fp = d.fingerprint();
        if (seen.contains(fp))
            continue;
        seen.insert(fp);
        out.append(d);
    }
    return out;
}

void removeDraftsWithFolderKey(QList<PostmanRequestDraft>& drafts, const QString& key) {
    drafts.removeIf([&](const PostmanRequestDraft& d) { return folderKey(d) == key; });
}

} // namespace CollectionScope
