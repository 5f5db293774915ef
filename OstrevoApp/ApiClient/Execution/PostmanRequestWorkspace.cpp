#include "ApiClient/Execution/PostmanRequestWorkspace.h"

#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/PostmanBuildPayload.h"
#include "ApiClient/Execution/ScriptConfirmation.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QSet>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

const QString kLog = QStringLiteral("[Quenloft][API Client] ");
const QString kSessionLog = QStringLiteral("[Quenloft][API Client][Session] ");
const QStringList kTokenHeaders{QStringLiteral("x-user-token"),   QStringLiteral("x-auth-token"),
                                QStringLiteral("x-access-token"), QStringLiteral("authorization"),
                                QStringLiteral("token"),          QStringLiteral("auth-token")};

void logLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

bool isTokenHeader(const KVRow& row) {
    return row.isEnabled && kTokenHeaders.contains(row.key.toLower());
}

bool isAuthorization(const KVRow& row) {
    return row.key.toLower() == QLatin1String("authorization");
}

// Only a bearer value (or an empty one) is a token slot; Basic and other schemes belong to the user.
bool authorizationHoldsBearer(const QString& value) {
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() || trimmed.toLower().startsWith(QLatin1String("bearer "));
}

QString placeholderFor(const QString& lowerName) {
    if (lowerName == QLatin1String("authorization")) {
        return QStringLiteral("Bearer {{session_token}}");
    }
    if (lowerName == QLatin1String("x-user-token")) {
        return QStringLiteral("{{x_user_token}}");
    }
    return QStringLiteral("{{session_token}}");
}

void setPlaceholders(QList<KVRow>& rows) {
    for (KVRow& row : rows) {
        if (!isTokenHeader(row) || (isAuthorization(row) && !authorizationHoldsBearer(row.value))) {
            continue;
        }
        row.value = placeholderFor(row.key.toLower());
    }
}

void fillTokenHeaders(QList<KVRow>& rows, const QString& session, const QString& user) {
    for (KVRow& row : rows) {
        if (!isTokenHeader(row)) {
            continue;
        }
        const QString name = row.key.toLower();
        if (name == QLatin1String("authorization")) {
            if (!session.isEmpty() && authorizationHoldsBearer(row.value)) {
                row.value = QStringLiteral("Bearer ") + session;
            }
        } else if (name == QLatin1String("x-user-token")) {
            if (!user.isEmpty()) {
                row.value = user;
            }
        } else if (!session.isEmpty()) {
            row.value = session;
        }
    }
}

QString sortedKeys(const QMap<QString, QString>& map) {
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end());
    return keys.isEmpty() ? QStringLiteral("(none)") : keys.join(QStringLiteral(", "));
}

QMap<QString, QString> enabledHeaderMap(const QList<KVRow>& rows) {
    return lastValueMap(rowPairs(enabledRows(rows)));
}

// The scheme word and the length: enough to see which header goes out without putting a secret in a log.
QString redacted(const QString& value) {
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    const QString scheme = space > 0 ? value.left(space) + QLatin1Char(' ') : QString();
    return scheme + QStringLiteral("<") + QString::number(value.size()) + QStringLiteral(" chars>");
}

QString bodyTypeText(RequestBodyType type) {
    return rawValue(type);
}

// The variables a script set, stored in the active environment and among the globals.
void storeScriptVariables(EnvironmentManager& environments, const ApiClientScriptEngine::RunResult& result) {
    for (auto it = result.newEnvVars.cbegin(); it != result.newEnvVars.cend(); ++it) {
        environments.setVariable(it.key(), it.value(), false);
    }
    for (auto it = result.newGlobalVars.cbegin(); it != result.newGlobalVars.cend(); ++it) {
        environments.setVariable(it.key(), it.value(), true);
    }
}

// The tab's header rows with variables filled in, its authentication header last; typedRows gets the ids
// of the rows the user typed.
QList<KVRow> resolvedHeaders(const PostmanTabState& tab, const QMap<QString, QString>& env,
                             const QMap<QString, QString>& globals,
                             const std::map<QString, QString>& authConfig, QSet<QUuid>& typedRows) {
    QList<KVRow> headers;
    for (const KVRow& row : tab.headers()) {
        KVRow copy = KVRow::make(row.key, substituteVariables(env, globals, row.value), row.isEnabled);
        typedRows.insert(copy.id);
        headers.append(copy);
    }
    if (const auto auth = tab.authHeader(authConfig)) {
        removeRows(auth->first, headers);
        headers.append(KVRow::make(auth->first, auth->second));
    }
    return headers;
}

// The tab's query rows with variables filled in, an API key sent in the query last.
QList<KVRow> resolvedQuery(const PostmanTabState& tab, const QMap<QString, QString>& env,
                           const QMap<QString, QString>& globals,
                           const std::map<QString, QString>& authConfig) {
    QList<KVRow> query;
    for (const KVRow& row : tab.query()) {
        query.append(KVRow::make(row.key, substituteVariables(env, globals, row.value), row.isEnabled));
    }
    if (auto keyRow = tab.authQueryRow(authConfig)) {
        keyRow->isEnabled = true;
        query.removeIf([&](const KVRow& row) { return KVRow::hasSameKey(row, *keyRow); });
        query.append(*keyRow);
    }
    return query;
}

} // namespace

PostmanRequestWorkspace::PostmanRequestWorkspace(PostmanTabRef tab, Services services, QObject* parent)
    : QObject(parent), tab_(std::move(tab)), services_(services) {
    Q_ASSERT(services_.environments && services_.cookieJar && services_.scriptEngine && services_.runner &&
             services_.scriptTrust);
}

QString PostmanRequestWorkspace::tokenVariable(const QString& name) const {
    const auto env = services_.environments->activeVariableValues();
    if (env.contains(name)) {
        return env.value(name).trimmed();
    }
    return services_.environments->globalVariableValues().value(name).trimmed();
}

void PostmanRequestWorkspace::normalizeSavedRequests(const std::optional<QString>& scopeKey,
                                                     const QString& token) {
    if (scopeKey && services_.workspace) {
        services_.workspace->normalizeTokenHeaders(*scopeKey, QStringLiteral("session_token"), token);
    }
}

void PostmanRequestWorkspace::sendRequest() {
    PostmanTabState& tab = *tab_;
    const std::optional<bool> runScripts = confirmImportedScripts();
    if (!runScripts) {
        return;
    }
    // A query still in the URL beside query rows joins them, or the builder would send both. Without rows the
    // URL's own query goes out byte for byte (a repeated capture).
    if (std::any_of(tab.query().cbegin(), tab.query().cend(),
                    [](const KVRow& row) { return row.isEnabled && !row.key.trimmed().isEmpty(); })) {
        tab.moveUrlQueryIntoRows();
    }

    tab.setIsExecuting(true);
    tab.setErrorMessage(std::nullopt);
    tab.setResponse(std::nullopt);
    tab.setTestResults({});
    // Declined scripts are named in the console, so a missing effect of theirs is not a mystery.
    tab.setScriptConsoleLogs(*runScripts ? QStringList() : QStringList{skippedScriptsLine});
    const QDateTime start = QDateTime::currentDateTimeUtc();

    EnvironmentManager& environments = *services_.environments;
    QMap<QString, QString> env = environments.activeVariableValues();
    QMap<QString, QString> globals = environments.globalVariableValues();

    const QString firstURL = substituteVariables(env, globals, tab.url());
    std::map<QString, QString> authConfig;
    for (const auto& [key, value] : tab.authConfig()) {
        authConfig[key] = substituteVariables(env, globals, value);
    }
    QSet<QUuid> typedRows;
    QList<KVRow> headers = resolvedHeaders(tab, env, globals, authConfig, typedRows);
    const QList<KVRow> query = resolvedQuery(tab, env, globals, authConfig);
    const QString body = substituteVariables(env, globals, tab.body());

    if (*runScripts && !tab.preRequestScript().trimmed().isEmpty()) {
        runPreRequestScript(env, globals, firstURL, headers, body);
    }

    env = environments.activeVariableValues();
    globals = environments.globalVariableValues();
    const QString resolvedURL = substituteVariables(env, globals, tab.url());
    logResolution(env, globals, resolvedURL);

    std::optional<QString> scopeKey = tab.collectionScopeKey();
    if (!scopeKey && services_.workspace) {
        scopeKey = services_.workspace->activeCollectionScopeKey();
    }
    applySessionStep(headers, resolvedURL, scopeKey, typedRows);

    PostmanBuildPayload payload{tab.method(), resolvedURL, query,
                                headers,      body,        bodyTypeText(tab.bodyType())};
    auto built = PostmanBuildPayload::build(payload);
    if (auto* error = std::get_if<QString>(&built)) {
        tab.setIsExecuting(false);
        tab.setErrorMessage(*error);
        return;
    }

    RunRecord record;
    record.request = std::get<HttpRequest>(built);
    record.startTime = start;
    record.resolvedURL = resolvedURL;
    record.scopeKey = scopeKey;
    record.testScript = *runScripts ? tab.testScript() : QString();
    record.method = tab.method();
    record.headerMap = enabledHeaderMap(headers);
    record.body = body;
    performRequest(std::move(record));
}

std::optional<bool> PostmanRequestWorkspace::confirmImportedScripts() {
    PostmanTabState& tab = *tab_;
    // Scripts that came with an import are shown once before they may run.
    bool runScripts = true;
    QStringList unconfirmed;
    for (const QString& script : {tab.preRequestScript(), tab.testScript()}) {
        if (services_.scriptTrust->needsConfirmation(script)) {
            unconfirmed.append(script);
        }
    }
    if (!unconfirmed.isEmpty()) {
        const auto choice = services_.confirmation ? services_.confirmation->confirm(unconfirmed)
                                                   : ScriptConfirmation::Choice::sendWithoutScripts;
        if (choice == ScriptConfirmation::Choice::cancel) {
            return std::nullopt;
        }
        if (choice == ScriptConfirmation::Choice::run) {
            for (const QString& script : unconfirmed) {
                services_.scriptTrust->trust(script);
            }
        } else {
            runScripts = false;
        }
    }
    return runScripts;
}

void PostmanRequestWorkspace::runPreRequestScript(const QMap<QString, QString>& env,
                                                  const QMap<QString, QString>& globals, const QString& url,
                                                  const QList<KVRow>& headers, const QString& body) {
    PostmanTabState& tab = *tab_;
    EnvironmentManager& environments = *services_.environments;
    ApiClientScriptEngine::RunContext context;
    context.envVars = env;
    context.globalVars = globals;
    context.requestURL = url;
    context.requestMethod = tab.method();
    context.requestHeaders = enabledHeaderMap(headers);
    context.requestBody = body;
    const auto result = services_.scriptEngine->run(tab.preRequestScript(), context);
    QStringList lines = result.consoleLogs;
    tab.setScriptConsoleLogs(lines);
    storeScriptVariables(environments, result);
    if (result.error) {
        lines.append(QStringLiteral("[Pre-request error] ") + *result.error);
        tab.setScriptConsoleLogs(lines);
    }
}

void PostmanRequestWorkspace::logResolution(const QMap<QString, QString>& env,
                                            const QMap<QString, QString>& globals,
                                            const QString& resolvedURL) {
    const PostmanTabState& tab = *tab_;
    EnvironmentManager& environments = *services_.environments;
    const auto active = environments.activeEnvironment();
    const QString picker = active ? active->name : QStringLiteral("No Environment");
    logLine(kLog + QStringLiteral("picker=") + picker +
            QStringLiteral(" \u2014 named-env vars apply only when selected; Globals merge always"));
    logLine(kLog + QStringLiteral("Active env keys merged now: ") + sortedKeys(env));
    logLine(kLog + QStringLiteral("Globals keys merged now: ") + sortedKeys(globals));
    logLine(kLog + QStringLiteral("base_url source: ") + environments.baseURLSourceDescription(picker));
    logLine(kLog + QStringLiteral("URL raw:       ") + tab.url());
    logLine(kLog + QStringLiteral("URL resolved:    ") + resolvedURL);
    if (tab.url() != resolvedURL) {
        logLine(kLog + QStringLiteral("substitution applied for URL"));
    } else if (tab.url().contains(QStringLiteral("{{"))) {
        logLine(kLog + QStringLiteral("warning: URL still contains {{\u2026}} \u2014 no matching variable in "
                                      "Globals / active env"));
    }
}

void PostmanRequestWorkspace::performRequest(RunRecord record) {
    const HttpRequest request = record.request;
    services_.runner->execute(
        request, sendTimeoutSeconds, this,
        [this, record = std::move(record)](RequestResult outcome) { completeRequest(outcome, record); });
}

void PostmanRequestWorkspace::applySessionStep(QList<KVRow>& headers, const QString& resolvedURL,
                                               const std::optional<QString>& scopeKey,
                                               const QSet<QUuid>& typedRows) {
    EnvironmentManager& environments = *services_.environments;
    const QString scopeText = scopeKey ? *scopeKey : QStringLiteral("global");
    QString s0 = tokenVariable(QStringLiteral("session_token"));
    const QString u0 = tokenVariable(QStringLiteral("x_user_token"));

    // A token the user pasted into a header row becomes the session token.
    for (const KVRow& row : headers) {
        if (!typedRows.contains(row.id) || !isTokenHeader(row) || row.value.contains(QStringLiteral("{{")) ||
            row.value.trimmed().size() < 8) {
            continue;
        }
        if (isAuthorization(row) && !row.value.trimmed().toLower().startsWith(QLatin1String("bearer "))) {
            continue;
        }
        QString literal = row.value;
        if (literal.toLower().startsWith(QLatin1String("bearer "))) {
            literal = literal.mid(7);
        }
        environments.setVariable(QStringLiteral("session_token"), literal, false);
        setPlaceholders(headers);
        rewriteTokenHeaderPlaceholders(*tab_);
        normalizeSavedRequests(scopeKey, literal);
        logLine(kSessionLog + QStringLiteral("converted literal token header(s) to {{session_token}}"));
        // The pasted token is newer than whatever the variable held.
        s0 = literal.trimmed();
        break;
    }

    if (!s0.isEmpty() || !u0.isEmpty()) {
        if (!s0.isEmpty()) {
            environments.setVariable(QStringLiteral("session_token"), s0, false);
        }
        if (!u0.isEmpty()) {
            environments.setVariable(QStringLiteral("x_user_token"), u0, false);
        }
        fillTokenHeaders(headers, s0, u0);
        rewriteTokenHeaderPlaceholders(*tab_);
        normalizeSavedRequests(scopeKey, s0);
        logLine(kSessionLog + QStringLiteral("applied token vars to headers for scope=") + scopeText);
    }

    if (const auto stored = services_.cookieJar->applySessionToken(headers, resolvedURL, scopeKey)) {
        if (s0.isEmpty()) {
            environments.setVariable(QStringLiteral("session_token"), *stored, false);
        }
        rewriteTokenHeaderPlaceholders(*tab_);
        normalizeSavedRequests(scopeKey, *stored);
        logLine(kSessionLog + QStringLiteral("refreshed token headers from session store for scope=") +
                scopeText);
    } else {
        logLine(kSessionLog + QStringLiteral("no session token available for scope=") + scopeText);
    }

    fillTokenHeaders(headers, tokenVariable(QStringLiteral("session_token")),
                     tokenVariable(QStringLiteral("x_user_token")));

    for (const KVRow& row : headers) {
        const QString name = row.key.toLower();
        if (row.isEnabled &&
            (name == QLatin1String("x-user-token") || name == QLatin1String("authorization"))) {
            logLine(kSessionLog + QStringLiteral("outgoing auth header preview: ") + redacted(row.value));
            break;
        }
    }

    services_.cookieJar->applyAuthHeaders(headers, resolvedURL, scopeKey);
    services_.cookieJar->applyCookies(headers, resolvedURL, scopeKey);
}

void PostmanRequestWorkspace::rewriteTokenHeaderPlaceholders(PostmanTabState& tab) {
    QList<KVRow> rows = tab.headers();
    bool changed = false;
    for (KVRow& row : rows) {
        if (!isTokenHeader(row)) {
            continue;
        }
        if (isAuthorization(row) && !row.value.trimmed().toLower().startsWith(QLatin1String("bearer "))) {
            continue;
        }
        const QString placeholder = placeholderFor(row.key.toLower());
        if (row.value != placeholder) {
            row.value = placeholder;
            changed = true;
        }
    }
    if (changed) {
        tab.setHeaders(rows);
    }
}

void PostmanRequestWorkspace::completeRequest(const RequestResult& outcome, const RunRecord& record) {
    PostmanTabState& tab = *tab_;
    tab.setExecutionTime(record.startTime.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    tab.setIsExecuting(false);
    if (const auto* error = std::get_if<RequestError>(&outcome)) {
        tab.setErrorMessage(error->errorDescription());
        return;
    }
    const HttpResponse& response = std::get<HttpResponse>(outcome);
    EnvironmentManager& environments = *services_.environments;

    if (const auto token = services_.cookieJar->capture(response, record.resolvedURL, record.scopeKey)) {
        environments.setVariable(QStringLiteral("session_token"), *token, false);
        if (const auto user = userTokenFromResponse(response); user && !user->trimmed().isEmpty()) {
            environments.setVariable(QStringLiteral("x_user_token"), *user, false);
        }
        normalizeSavedRequests(record.scopeKey, *token);
        rewriteTokenHeaderPlaceholders(tab);
        logLine(kSessionLog + QStringLiteral("captured token saved to env var: session_token"));
    }

    tab.setResponse(normalized(response));

    if (record.testScript.trimmed().isEmpty()) {
        return;
    }
    ApiClientScriptEngine::RunContext context;
    context.envVars = environments.activeVariableValues();
    context.globalVars = environments.globalVariableValues();
    context.requestURL = record.resolvedURL;
    context.requestMethod = record.method;
    context.requestHeaders = record.headerMap;
    context.requestBody = record.body;
    context.responseStatusCode = response.statusCode;
    context.responseHeaders = response.headers;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(response.body);
    context.responseBody = decoder.hasError() ? QString() : text;

    const auto result = services_.scriptEngine->run(record.testScript, context);
    tab.setTestResults(result.testResults);
    QStringList lines = tab.scriptConsoleLogs();
    lines.append(result.consoleLogs);
    tab.setScriptConsoleLogs(lines);
    storeScriptVariables(environments, result);
    if (result.error) {
        lines.append(QStringLiteral("[Post-response error] ") + *result.error);
        tab.setScriptConsoleLogs(lines);
    }
    if (!result.testResults.isEmpty()) {
        tab.setSelectedRespTab(2);
    }
}

std::optional<QString> PostmanRequestWorkspace::userTokenFromResponse(const HttpResponse& response) {
    return ApiClientCookieJar::userTokenFromResponse(response);
}

std::optional<QString> PostmanRequestWorkspace::findUserTokenInJSON(const nlohmann::json& value) {
    return ApiClientCookieJar::findUserTokenInJSON(value);
}
