#include "ApiClient/Model/SavedRequestDrafts.h"

#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/ApiClientUrl.h"
#include "ApiClient/Model/PostmanTabState.h"

#include <algorithm>

namespace {

// Public sample APIs of the seeded requests; tests never contact them.
const QString kStoryApiName = QStringLiteral("Hacker News");
const QString kStoryApiBase = QStringLiteral("https://hacker-news.firebaseio.com/v0");
const QString kHttpTestStatusUrl = QStringLiteral("https://httpbin.org/status/200");

// The host as written in the URL text (QUrl lower-cases it), without user info or port.
QString hostAsWritten(const QString& urlText) {
    const qsizetype sep = urlText.indexOf(QStringLiteral("://"));
    if (sep < 0)
        return {};
    const qsizetype start = sep + 3;
    qsizetype end = start;
    while (end < urlText.size() && urlText[end] != u'/' && urlText[end] != u'?' && urlText[end] != u'#')
        ++end;
    QString authority = urlText.mid(start, end - start);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close > 0 ? authority.mid(1, close - 1) : authority;
    }
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0)
        authority = authority.left(colon);
    return authority;
}

} // namespace

QList<PostmanRequestDraft> SavedRequestDrafts::samples(double now) {
    const QString storyFolder = QStringLiteral("Sample Collections / ") + kStoryApiName;
    auto make = [&](const QString& name, const QString& folder, const QString& url, bool pretty,
                    double offset) {
        PostmanRequestDraft d;
        d.id = QUuid::createUuid();
        d.name = name;
        d.method = QStringLiteral("GET");
        d.url = url;
        d.folderHost = folder;
        if (pretty)
            d.query = {KVRow::make(QStringLiteral("print"), QStringLiteral("pretty"))};
        d.bodyType = RequestBodyType::json;
        d.updatedAt = now - offset;
        return d;
    };
    return {make(QStringLiteral("Best Stories"), storyFolder,
                 kStoryApiBase + QStringLiteral("/beststories.json"), true, 0),
            make(QStringLiteral("New Stories"), storyFolder,
                 kStoryApiBase + QStringLiteral("/newstories.json"), false, 60),
            make(QStringLiteral("Top Stories"), storyFolder,
                 kStoryApiBase + QStringLiteral("/topstories.json"), false, 120),
            make(QStringLiteral("Story by ID"), storyFolder,
                 kStoryApiBase + QStringLiteral("/item/8863.json"), true, 180),
            make(QStringLiteral("Health Check"), QStringLiteral("Sample Collections / Hello World"),
                 kHttpTestStatusUrl, false, 240)};
}

PostmanRequestDraft SavedRequestDrafts::fromTab(const PostmanTabState& tab, const std::optional<QUuid>& id) {
    PostmanRequestDraft d;
    d.id = id.value_or(QUuid::createUuid());
    d.name = tab.displayTitle();
    const auto parsed = ApiClientUrl::parse(tab.url());
    const QString host = parsed && !parsed->host().isEmpty() ? hostAsWritten(tab.url()) : QString();
    d.folderHost = host.isEmpty() ? QStringLiteral("Unsorted") : host;
    d.method = tab.method();
    d.url = tab.url();
    d.query = tab.query();
    d.headers = tab.headers();
    d.body = tab.body();
    d.bodyType = tab.bodyType();
    d.authType = tab.authType();
    d.authConfig = tab.authConfig();
    d.preRequestScript = tab.preRequestScript();
    d.testScript = tab.testScript();
    d.updatedAt = ApiClientJson::nowSecondsSince2001();
    return d;
}

void SavedRequestDrafts::upsert(QList<PostmanRequestDraft>& list, const PostmanRequestDraft& draft) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const PostmanRequestDraft& d) { return d.id == draft.id; });
    if (it != list.end())
        *it = draft;
    else
        list.prepend(draft);
}

void SavedRequestDrafts::merge(QList<PostmanRequestDraft>& list, const QList<PostmanRequestDraft>& drafts) {
    for (const PostmanRequestDraft& incoming : drafts) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == incoming.id; });
        if (it == list.end()) {
            const QString fp = incoming.fingerprint();
            it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.fingerprint() == fp; });
        }
        if (it != list.end())
            *it = incoming;
        else
            list.append(incoming);
    }
}

bool SavedRequestDrafts::replaceTokenHeaders(QList<PostmanRequestDraft>& list, const QString& key,
                                             const QString& literal, const QString& placeholder) {
    static const QStringList names{"x-user-token",  "x-auth-token", "x-access-token",
                                   "authorization", "token",        "auth-token"};
    bool changed = false;
    for (PostmanRequestDraft& d : list) {
        if (CollectionScope::folderKey(d) != key)
            continue;
        for (KVRow& row : d.headers) {
            const QString name = row.key.toLower();
            if (!row.isEnabled || !names.contains(name))
                continue;
            const QString value = row.value.trimmed();
            if (value.contains(QStringLiteral("{{")))
                continue;
            // Only the captured token is ours to replace; Basic, API keys and other values stay.
            const bool holdsToken = value == literal || value.compare(QStringLiteral("Bearer ") + literal,
                                                                      Qt::CaseInsensitive) == 0;
            if (!holdsToken)
                continue;
            if (name == QStringLiteral("authorization"))
                row.value = QStringLiteral("Bearer ") + placeholder;
            else if (name == QStringLiteral("x-user-token"))
                row.value = QStringLiteral("{{x_user_token}}");
            else
                row.value = placeholder;
            changed = true;
        }
    }
    return changed;
}
