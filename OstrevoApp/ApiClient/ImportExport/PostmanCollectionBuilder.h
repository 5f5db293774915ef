#pragma once

#include "ApiClient/ImportExport/PostmanCollectionV21.h"
#include "ApiClient/Model/PostmanRequestDraft.h"

#include <QMap>

class EnvironmentManager;

// Saved requests to one collection document: folders, converted rows, token placeholders, split URLs.
namespace PostmanCollectionBuilder {

using C = PostmanCollectionV21;

// The environments come from store.
C buildPostmanCollection(const QString& name, const QList<PostmanRequestDraft>& drafts,
                         const std::optional<QString>& scopeKey, const EnvironmentManager& store);

// Keys are trimmed folder names, case-sensitive.
QMap<QString, QList<PostmanRequestDraft>> groupDraftsByFolder(const QList<PostmanRequestDraft>& drafts);
// Localized, case-insensitive, stable.
QStringList orderedFolderNames(const QList<QString>& names);
C::Item buildPostmanFolderItem(const QString& folder, const QList<PostmanRequestDraft>& drafts);
C::Item postmanRequestItem(const PostmanRequestDraft& draft);
QList<C::Header> postmanHeaders(const PostmanRequestDraft& draft);
C::Header postmanHeader(const KVRow& row);
bool looksLikeSessionToken(const QString& text);
bool looksLikeUserToken(const QString& text);
QString normalizeAuthorizationValue(const QString& value);
std::optional<C::Body> postmanBody(const PostmanRequestDraft& draft);
QList<C::QueryParam> postmanURLEncodedPairs(const QString& body);
C::QueryParam parseFormPair(const QString& pair);
std::optional<C::Auth> postmanAuth(const PostmanRequestDraft& draft);
QStringList scriptExecLines(const QString& script);
C::URLValue postmanURL(const QString& url, const QList<KVRow>& queryRows);
std::optional<QList<C::Variable>> postmanCollectionVariables(const std::optional<QString>& scopeKey,
                                                             const EnvironmentManager& store);
QList<C::Variable> ensureTokenVariables(const QList<C::Variable>& variables);

} // namespace PostmanCollectionBuilder
