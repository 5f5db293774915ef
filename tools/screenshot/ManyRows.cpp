#include "ManyRows.h"

#include "FakeCore.h"

#include "ApiClient/Model/PostmanGroup.h"
#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Platform/AppSupport.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "TrafficFiles/HarSessionLibrary.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace {

QString longName(int i) {
    return QStringLiteral("Rule %1 with a name long enough to be shortened in a narrow panel").arg(i + 1);
}

QString longPattern(int i) {
    return QStringLiteral("https://service-%1.internal.example.test/api/v3/accounts/*/transactions/"
                          "export?format=json&include=metadata")
        .arg(i);
}

// The core's answers to the API client's load and grouping: count requests in folders of a hundred.
void answerWithManySavedRequests(int count) {
    QList<PostmanRequestDraft> drafts;
    QList<PostmanGroup> groups;
    for (int i = 0; i < count; ++i) {
        PostmanRequestDraft draft;
        draft.id = QUuid::createUuidV5(QUuid(), QStringLiteral("saved-%1").arg(i));
        draft.name = longName(i);
        draft.method = i % 3 == 0 ? QStringLiteral("POST") : QStringLiteral("GET");
        draft.url = longPattern(i);
        draft.folderHost = QStringLiteral("service-%1.internal.example.test").arg(i / 100);
        draft.updatedAt = 787000000 + i;
        drafts.append(draft);
        if (groups.isEmpty() || groups.last().host != draft.folderHost) {
            groups.append({draft.folderHost, {}});
        }
        groups.last().items.append(draft);
    }
    FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                  PostmanRequestDraft::listToJson(drafts).dump());
    nlohmann::json grouped = nlohmann::json::array();
    for (const PostmanGroup& group : groups) {
        grouped.push_back(group.toJson());
    }
    FakeCore::instance().setReply("ostrevo_postman_group_drafts", grouped.dump());
}

// The session library's index with count sessions; the copies themselves are not needed to list them.
void writeManySavedSessions(int count) {
    nlohmann::json index = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const QString id =
            QUuid::createUuidV5(QUuid(), QStringLiteral("session-%1").arg(i)).toString(QUuid::WithoutBraces);
        const QString name = i % 10 == 0 ? QStringLiteral("capture-%1.har").arg(i)
                                         : QStringLiteral("staging-regression-capture-%1-from-the-nightly-run-"
                                                          "with-every-asset-and-api-call.har")
                                               .arg(i);
        index.push_back({{"id", id.toUpper().toStdString()},
                         {"displayName", name.toStdString()},
                         {"createdAt", 787000000.0 + i * 60},
                         {"entryCount", (i * 37) % 2400 + 1},
                         {"contentSha256", QString(64, QLatin1Char('a')).toStdString()}});
    }
    QFile file(QDir(Platform::applicationSupportDirectory()).filePath(QLatin1String(HarSessionLibrary::indexFileName)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::fromStdString(index.dump()));
    }
}

} // namespace

void fillStartupStoresWithManyItems(int count) {
    answerWithManySavedRequests(count);
    writeManySavedSessions(count);
}

void fillRuleStoresWithManyRules(AppServices& app, int count) {
    QList<RewriteRule> rewrites;
    QList<BlockRule> blocks;
    QList<ScriptRule> scripts;
    QList<BreakpointRule> breakpoints;
    QList<RequestMapping> mocks;
    QStringList hosts;
    for (int i = 0; i < count; ++i) {
        // The second rule of each list has no name, as the editors allow.
        const QString name = i == 1 ? QString() : longName(i);
        const bool enabled = i % 4 != 3;

        RewriteRule rewrite;
        rewrite.id = QStringLiteral("R%1").arg(i);
        rewrite.name = name;
        rewrite.isEnabled = enabled;
        rewrite.urlPattern = longPattern(i);
        rewrite.method = QStringLiteral("POST");
        rewrite.request.replaceHeaders = {RewriteHeaderPair::make("Authorization", "Bearer test-token")};
        rewrite.response.statusCode = 418;
        rewrites.append(rewrite);

        blocks.append({QStringLiteral("B%1").arg(i), name, enabled, longPattern(i), QStringLiteral("GET"),
                       i % 2 == 0 ? BlockRule::BlockAction::statusCode(503)
                                  : BlockRule::BlockAction::networkError()});

        ScriptRule script;
        script.id = QStringLiteral("S%1").arg(i);
        script.name = name;
        script.isEnabled = enabled;
        script.urlPattern = longPattern(i);
        script.method = QStringLiteral("GET");
        script.appliesTo = ScriptRule::AppliesTo::both;
        script.scriptCode = QStringLiteral("function modifyResponse(request, response) { return response; }");
        scripts.append(script);

        BreakpointRule breakpoint;
        breakpoint.id = QStringLiteral("P%1").arg(i);
        breakpoint.name = name;
        breakpoint.isEnabled = enabled;
        breakpoint.breakOnResponse = i % 2 == 0;
        breakpoint.conditions.urlPattern = longPattern(i);
        breakpoint.conditions.method = QStringLiteral("post");
        breakpoints.append(breakpoint);

        RequestMapping mock;
        mock.id = QStringLiteral("M%1").arg(i);
        mock.name = name.isEmpty() ? QStringLiteral("Untitled") : name;
        mock.method = QStringLiteral("GET");
        mock.host = QStringLiteral("service-%1.internal.example.test").arg(i);
        mock.path = QStringLiteral("/api/v3/accounts/42/transactions/export");
        mock.url = QStringLiteral("https://") + mock.host + mock.path;
        mock.isEnabled = enabled;
        mock.statusCode = 200;
        mock.contentType = QStringLiteral("application/json");
        mock.responseBody = QStringLiteral(R"({"ok":true})");
        mocks.append(mock);

        hosts.append(QStringLiteral("*.service-%1.internal.example.test").arg(i));
    }
    app.rewriteBlock().rewrite().setRules(rewrites);
    app.rewriteBlock().block().setRules(blocks);
    app.scripts().rules().replaceAllRules(scripts);
    // The core answers the panel's reload with these rules.
    FakeCore::instance().setReply("ostrevo_get_all_breakpoint_rules",
                                  QString::fromUtf8(BreakpointRule::listToJsonBytes(breakpoints)).toStdString());
    app.breakpoints().bridge().replaceRules(breakpoints);
    FakeCore::instance().setReply("ostrevo_get_all_mappings",
                                  QString::fromUtf8(RequestMapping::listToJsonBytes(mocks)).toStdString());
    app.mapping().mapLocal().replaceMappings(mocks);
    app.certificates().interception().setPatterns(hosts);
}
