#pragma once

#include "ApiClient/Model/PostmanRequestDraft.h"

#include <optional>

// Collection (folder) keys of saved requests, and identity by content.
namespace CollectionScope {

// Trimmed and lower-cased; none when absent or empty.
std::optional<QString> normalizedCollectionScopeKey(const std::optional<QString>& text);
QString folderKey(const PostmanRequestDraft& draft);
// The one folder key shared by every request with a non-blank folder; none for zero or several.
std::optional<QString> singleCollectionScopeKey(const QList<PostmanRequestDraft>& drafts);
// First of each fingerprint stays, order kept.
QList<PostmanRequestDraft> dedupeDraftsByFingerprint(const QList<PostmanRequestDraft>& drafts);
// key is already trimmed and lower-cased.
void removeDraftsWithFolderKey(QList<PostmanRequestDraft>& drafts, const QString& key);

} // namespace CollectionScope
