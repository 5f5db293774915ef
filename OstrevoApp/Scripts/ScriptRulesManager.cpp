#include "Scripts/ScriptRulesManager.h"

#include "Platform/AppSupport.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/RuleStore.h"
#include "Platform/SerialQueue.h"
#include "Scripts/ScriptRuleProblems.h"
#include "Scripts/ScriptWatchdog.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstring>

Q_LOGGING_CATEGORY(lcScript, "com.ostrevo.Script")

using nlohmann::json;

namespace {

// Receives the text of the scripts' log() calls.
class ScriptLogSink : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void write(const QString& message) { qCInfo(lcScript).noquote() << "[Script]" << message; }
};

// Helpers compiled once per context. Errors are caught in JavaScript so that every failure is seen here,
// whatever value was thrown.
const char* const helpersSource = R"JS((function (sink) {
    return {
        log: function log(message) { sink.write(String(message)); },
        invoke: function (fn, args) {
            try { return { ok: true, value: fn.apply(undefined, args) }; } catch (e) { return { ok: false, error: e }; }
        },
        text: function (v) { try { return { ok: true, value: String(v) }; } catch (e) { return { ok: false }; } },
        int32: function (v) { try { return { ok: true, value: v | 0 }; } catch (e) { return { ok: false }; } },
        describe: function (e) { try { return String(e); } catch (x) { return null; } }
    };
}))JS";

std::optional<QMap<QString, QString>> readHeaders(const json& object) {
    auto it = object.find("headers");
    if (it == object.end() || !it->is_object()) {
        return std::nullopt;
    }
    QMap<QString, QString> headers;
    for (auto h = it->begin(); h != it->end(); ++h) {
        if (!h->is_string()) {
            return std::nullopt;
        }
        headers.insert(QString::fromStdString(h.key()), QString::fromStdString(h->get<std::string>()));
    }
    return headers;
}

json headersJson(const QMap<QString, QString>& headers) {
    json out = json::object();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        out[it.key().toStdString()] = it.value().toStdString();
    }
    return out;
}

QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            out.append(text.mid(start, end - start));
        }
        start = end;
    }
    return out;
}

char* duplicate(const std::string& text) {
    return ::strdup(text.c_str());
}

QString limitText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? QString::number(limit.count() / 1000) + QStringLiteral(" s")
                                     : QString::number(limit.count()) + QStringLiteral(" ms");
}

} // namespace

// The file and what was last written to it. Saves run on the pool and may finish in any order, so each
// carries the number of the change it holds and an older list never replaces a newer one.
struct ScriptRulesManager::SaveFile {
    explicit SaveFile(const QString& path)
        : store(path, &ScriptRule::listFromJson, &ScriptRule::listToJsonBytes) {}

    Platform::RuleStore<QList<ScriptRule>> store; // scripts often carry tokens: owner-only, like every rule file
    std::mutex mutex;
    std::uint64_t written = 0;

    // True when the file holds this change (or a newer one) afterwards.
    bool write(const QList<ScriptRule>& rules, std::uint64_t change, bool onlyWhenNewer) {
        std::lock_guard lock(mutex);
        if (change < written || (onlyWhenNewer && change == written)) {
            return true;
        }
        try {
            if (!store.save(rules)) {
                return false;
            }
        } catch (const json::exception&) {
            return false;
        }
        written = change;
        return true;
    }
};

struct ScriptRulesManager::Context {
    std::unique_ptr<QJSEngine> engine;
    std::unique_ptr<ScriptLogSink> sink;
    QJSValue helpers;
    QString ruleId;
    QString ruleName; // as it was when the context was made
    QString scriptCode;
    bool stopped = false; // the time limit ended a unit: the rule gives no result until it changes
    std::uint64_t madeAt = 0; // the change of the list it was made under

    QJSValue helper(const char* name) const { return helpers.property(QString::fromLatin1(name)); }

    // The error's text as logged, or nothing when it has none.
    std::optional<QString> reportError(const QJSValue& error) const {
        const QJSValue text = helper("describe").call({error});
        if (!text.isString()) {
            return std::nullopt;
        }
        qCInfo(lcScript).noquote() << QStringLiteral("[ScriptEngine] Rule '") + ruleName +
                                          QStringLiteral("': ") + text.toString();
        return text.toString();
    }

    // What fn(args) returned; nothing when it threw (that is reported) or returned undefined or null.
    std::optional<QJSValue> invoke(const QJSValue& fn, const QJSValue& args) const {
        const QJSValue outcome = helper("invoke").call({fn, args});
        if (!outcome.property(QStringLiteral("ok")).toBool()) {
            reportError(outcome.property(QStringLiteral("error")));
            return std::nullopt;
        }
        QJSValue value = outcome.property(QStringLiteral("value"));
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        return value;
    }
};

ScriptRulesManager::ScriptRulesManager()
    : ScriptRulesManager(Platform::applicationSupportFile(QStringLiteral("scripts.json"))) {}

ScriptRulesManager::ScriptRulesManager(const QString& saveURL)
    : saveURL_(saveURL), saveFile_(std::make_shared<SaveFile>(saveURL)),
      watchdog_(std::make_unique<ScriptWatchdog>(scriptTimeLimit)),
      scriptQueue_(std::make_shared<Platform::SerialQueue>("com.ostrevo.scripting")) {
    // On the script queue, which the destructor drains: a JavaScript engine must not outlive the application.
    problems_ = new ScriptRuleProblems(
        [queue = scriptQueue_](std::function<void()> check) { queue->async(std::move(check)); }, this);
    if (auto loaded = saveFile_->store.load()) {
        rules_ = std::move(*loaded); // loading is not a change: no save
    }
    problems_->follow(rules_);
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(300);
    connect(saveTimer_, &QTimer::timeout, this, [this] {
        auto [list, change] = snapshot();
        QThreadPool::globalInstance()->start(
            [file = saveFile_, list = std::move(list), change] { file->write(list, change, false); });
    });
}

ScriptRulesManager::~ScriptRulesManager() {
    // Engines must die on the thread that made them.
    scriptQueue_->sync([this] { contexts_.clear(); });
}

QList<ScriptRule> ScriptRulesManager::rules() const {
    std::lock_guard lock(rulesMutex_);
    return rules_;
}

std::pair<QList<ScriptRule>, std::uint64_t> ScriptRulesManager::snapshot() const {
    std::lock_guard lock(rulesMutex_);
    return {rules_, change_};
}

void ScriptRulesManager::assignRules(QList<ScriptRule> rules) {
    {
        std::lock_guard lock(rulesMutex_);
        rules_ = std::move(rules);
        ++change_;
    }
    emit rulesChanged();
    scheduleSave();
    problems_->follow(this->rules());
}

void ScriptRulesManager::reportRunProblem(const Context& context, const QString& message, bool stopped) {
    const ScriptRuleProblem problem{stopped ? ScriptRuleProblem::Kind::stopped : ScriptRuleProblem::Kind::error,
                                    message};
    ScriptRuleProblems* problems = problems_;
    Platform::onMainWeak(problems, [problems, id = context.ruleId, madeAt = context.madeAt, problem] {
        problems->setRunProblem(id, madeAt, problem);
    });
}

std::chrono::milliseconds ScriptRulesManager::timeLimit() const {
    return watchdog_->limit();
}

void ScriptRulesManager::setTimeLimit(std::chrono::milliseconds limit) {
    watchdog_->setLimit(limit);
}

QString ScriptRulesManager::storagePath() const {
    return saveFile_->store.path();
}

void ScriptRulesManager::flushPendingSave() {
    saveTimer_->stop();
    auto [list, change] = snapshot();
    saveFile_->write(list, change, true);
}

void ScriptRulesManager::scheduleSave() {
    QPointer<QTimer> timer(saveTimer_);
    Platform::onMain([timer] {
        if (timer) {
            timer->start(); // restarts the 300 ms wait
        }
    });
}

void ScriptRulesManager::setRules(QList<ScriptRule> rules) {
    assignRules(std::move(rules));
}

void ScriptRulesManager::appendRule(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    next.append(rule);
    assignRules(std::move(next));
}

void ScriptRulesManager::setEnabledAt(qsizetype index, bool enabled) {
    QList<ScriptRule> next = rules();
    if (index < 0 || index >= next.size()) {
        return;
    }
    next[index].isEnabled = enabled;
    assignRules(std::move(next));
}

bool ScriptRulesManager::update(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    auto it = std::find_if(next.begin(), next.end(), [&](const ScriptRule& r) { return r.id == rule.id; });
    if (it == next.end()) {
        return false;
    }
    *it = rule;
    assignRules(std::move(next));
    dropContexts(rule.id);
    return true;
}

void ScriptRulesManager::deleteRule(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    next.removeIf([&](const ScriptRule& r) { return r.id == rule.id; });
    assignRules(std::move(next));
    dropContexts(rule.id);
}

bool ScriptRulesManager::replaceAllRules(const QList<ScriptRule>& rules) {
    assignRules(rules);
    dropContexts(std::nullopt);
    auto [list, change] = snapshot();
    return saveFile_->write(list, change, false);
}

void ScriptRulesManager::dropContexts(const std::optional<QString>& id) {
    // A change never waits for a script that is running: the contexts made before it are marked stale at
    // once, so no later run uses them, and are freed on the script queue when it gets there.
    std::uint64_t change = 0;
    {
        std::lock_guard lock(rulesMutex_);
        change = change_;
        if (id) {
            contextsDroppedAt_[*id] = change_;
        } else {
            contextsDroppedAt_.clear();
            allContextsDroppedAt_ = change_;
        }
    }
    problems_->contextsDropped(id, change);
    scriptQueue_->async([this, id] {
        for (auto it = contexts_.begin(); it != contexts_.end();) {
            if ((!id || it->first == *id) && isStale(it->first, *it->second)) {
                it = contexts_.erase(it);
            } else {
                ++it;
            }
        }
    });
}

bool ScriptRulesManager::isStale(const QString& id, const Context& context) const {
    std::lock_guard lock(rulesMutex_);
    const auto dropped = contextsDroppedAt_.find(id);
    const std::uint64_t droppedAt =
        std::max(allContextsDroppedAt_, dropped == contextsDroppedAt_.end() ? 0 : dropped->second);
    return context.madeAt < droppedAt;
}

bool ScriptRulesManager::guarded(Context& context, const std::function<void()>& unit) {
    if (!watchdog_->run(*context.engine, unit)) {
        return true;
    }
    context.stopped = true;
    const QString stopped = QStringLiteral("stopped after running longer than ") + limitText(timeLimit()) +
                            QStringLiteral("; it will not run again until the rule is changed");
    qCInfo(lcScript).noquote() << QStringLiteral("[ScriptEngine] Rule '") + context.ruleName +
                                      QStringLiteral("': ") + stopped;
    reportRunProblem(context, QStringLiteral("S") + stopped.mid(1), true);
    return false;
}

ScriptRulesManager::Context& ScriptRulesManager::scriptContext(const ScriptRule& rule) {
    auto found = contexts_.find(rule.id);
    // A hook that copied the list before an edit may have cached the old code; the next run with the new
    // code must not keep using it, nor a context the rule's change has dropped.
    if (found != contexts_.end() && found->second->scriptCode == rule.scriptCode &&
        !isStale(rule.id, *found->second)) {
        return *found->second;
    }
    auto context = std::make_unique<Context>();
    {
        std::lock_guard lock(rulesMutex_);
        context->madeAt = change_;
    }
    context->engine = std::make_unique<QJSEngine>();
    context->sink = std::make_unique<ScriptLogSink>();
    context->ruleId = rule.id;
    context->ruleName = rule.name;
    context->scriptCode = rule.scriptCode;
    QJSEngine& engine = *context->engine;
    const QJSValue factory = engine.evaluate(QString::fromLatin1(helpersSource));
    context->helpers = factory.call({engine.newQObject(context->sink.get())});
    QJSEngine::setObjectOwnership(context->sink.get(), QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("log"), context->helper("log"));
    engine.globalObject().setProperty(QStringLiteral("console"),
                                      engine.evaluate(QStringLiteral("({ log: log })")));
    // Evaluated as a program of its own so that its declarations become globals; a thrown value always
    // leaves a stack trace, which tells it apart from a script whose last value is an error object.
    QStringList trace;
    QJSValue result;
    if (guarded(*context, [&] { result = engine.evaluate(rule.scriptCode, QString(), 1, &trace); }) &&
        !trace.isEmpty()) {
        if (const std::optional<QString> error = context->reportError(result)) {
            reportRunProblem(*context,
                             QStringLiteral("The script failed when it was loaded, so the rule changes nothing: ") +
                                 *error,
                             false);
        }
    }
    // Kept even when the script failed, so it is not evaluated again until the rule changes.
    auto& stored = contexts_[rule.id];
    stored = std::move(context);
    return *stored;
}

namespace {

QJSValue scriptHeaders(QJSEngine& engine, const QMap<QString, QString>& headers) {
    QJSValue object = engine.newObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        object.setProperty(it.key(), it.value());
    }
    return object;
}

QJSValue scriptRequest(QJSEngine& engine, const JSRequest& request) {
    QJSValue object = engine.newObject();
    object.setProperty(QStringLiteral("url"), request.url);
    object.setProperty(QStringLiteral("method"), request.method);
    object.setProperty(QStringLiteral("headers"), scriptHeaders(engine, request.headers));
    object.setProperty(QStringLiteral("body"), request.body);
    return object;
}

// Every name and value a string, else nullopt (the caller keeps its own headers).
std::optional<QMap<QString, QString>> scriptHeaderDictionary(const QJSValue& value) {
    if (value.isUndefined() || value.isNull() || !value.isObject()) {
        return std::nullopt;
    }
    QMap<QString, QString> headers;
    QJSValueIterator it(value);
    while (it.hasNext()) {
        it.next();
        const QJSValue v = it.value();
        if (!v.isString()) {
            return std::nullopt;
        }
        headers.insert(it.name(), v.toString());
    }
    return headers;
}

} // namespace

std::optional<JSRequest> ScriptRulesManager::callModifyRequest(const ScriptRule& rule,
                                                               const JSRequest& request) {
    Context& ctx = scriptContext(rule);
    std::optional<JSRequest> result;
    if (!ctx.stopped && guarded(ctx, [&] { result = modifyRequestIn(ctx, request); })) {
        return result;
    }
    return std::nullopt;
}

std::optional<JSResponse> ScriptRulesManager::callModifyResponse(const ScriptRule& rule,
                                                                 const JSRequest& request,
                                                                 const JSResponse& response) {
    Context& ctx = scriptContext(rule);
    std::optional<JSResponse> result;
    if (!ctx.stopped && guarded(ctx, [&] { result = modifyResponseIn(ctx, request, response); })) {
        return result;
    }
    return std::nullopt;
}

std::optional<JSRequest> ScriptRulesManager::modifyRequestIn(Context& ctx, const JSRequest& request) {
    QJSEngine& engine = *ctx.engine;
    const QJSValue fn = engine.globalObject().property(QStringLiteral("modifyRequest"));
    if (fn.isUndefined() || fn.isNull()) {
        return std::nullopt;
    }
    QJSValue args = engine.newArray(1);
    args.setProperty(0, scriptRequest(engine, request));
    const std::optional<QJSValue> answer = ctx.invoke(fn, args);
    if (!answer) {
        return std::nullopt;
    }
    const QJSValue& value = *answer;
    JSRequest result = request;
    const auto readText = [&](const char* key, QString& target) {
        const QJSValue v = value.property(QString::fromLatin1(key));
        if (v.isUndefined()) {
            return; // a property the script left out keeps the incoming value
        }
        const QJSValue converted = ctx.helper("text").call({v});
        if (converted.property(QStringLiteral("ok")).toBool()) {
            target = converted.property(QStringLiteral("value")).toString();
        }
    };
    readText("url", result.url);
    readText("method", result.method);
    readText("body", result.body);
    if (auto headers = scriptHeaderDictionary(value.property(QStringLiteral("headers")))) {
        result.headers = std::move(*headers);
    }
    return result;
}

std::optional<JSResponse> ScriptRulesManager::modifyResponseIn(Context& ctx, const JSRequest& request,
                                                               const JSResponse& response) {
    QJSEngine& engine = *ctx.engine;
    const QJSValue fn = engine.globalObject().property(QStringLiteral("modifyResponse"));
    if (fn.isUndefined() || fn.isNull()) {
        return std::nullopt;
    }
    QJSValue responseObject = engine.newObject();
    responseObject.setProperty(QStringLiteral("statusCode"), static_cast<double>(response.statusCode));
    responseObject.setProperty(QStringLiteral("headers"), scriptHeaders(engine, response.headers));
    responseObject.setProperty(QStringLiteral("body"), response.body);
    QJSValue args = engine.newArray(2);
    args.setProperty(0, scriptRequest(engine, request));
    args.setProperty(1, responseObject);
    const std::optional<QJSValue> answer = ctx.invoke(fn, args);
    if (!answer) {
        return std::nullopt;
    }
    const QJSValue& value = *answer;
    JSResponse result = response;
    const QJSValue status = value.property(QStringLiteral("statusCode"));
    if (!status.isUndefined()) {
        const QJSValue converted = ctx.helper("int32").call({status});
        if (converted.property(QStringLiteral("ok")).toBool()) {
            result.statusCode = converted.property(QStringLiteral("value")).toInt();
        }
    }
    const QJSValue body = value.property(QStringLiteral("body"));
    if (!body.isUndefined()) {
        const QJSValue converted = ctx.helper("text").call({body});
        if (converted.property(QStringLiteral("ok")).toBool()) {
            result.body = converted.property(QStringLiteral("value")).toString();
        }
    }
    if (auto headers = scriptHeaderDictionary(value.property(QStringLiteral("headers")))) {
        result.headers = std::move(*headers);
    }
    return result;
}

bool ScriptRulesManager::scriptUrlPatternMatches(const QString& patternText, const QString& textText) {
    const QStringList pattern = graphemes(patternText);
    const QStringList text = graphemes(textText);
    const QString question = QStringLiteral("?");
    const QString star = QStringLiteral("*");
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starAt = -1;
    qsizetype mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern.at(p) == question || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == star) {
            starAt = p;
            mark = t;
            ++p;
        } else if (starAt >= 0) {
            p = starAt + 1;
            ++mark;
            t = mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == star) {
        ++p;
    }
    return p == pattern.size();
}

bool ScriptRulesManager::ruleAppliesTo(const ScriptRule& rule, const JSRequest& request) {
    if (rule.method && !rule.method->isEmpty() && rule.method->toUpper() != request.method.toUpper()) {
        return false;
    }
    const QString& pattern = rule.urlPattern;
    if (pattern.isEmpty() || pattern == QLatin1String("*")) {
        return true;
    }
    if (pattern.contains(QLatin1Char('*'))) {
        return scriptUrlPatternMatches(pattern, request.url);
    }
    return request.url.contains(pattern, Qt::CaseInsensitive);
}

std::optional<JSRequest> ScriptRulesManager::readRequest(const QString& text) {
    auto parsed = Platform::Json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    auto url = Platform::Json::stringAt(*parsed, "url");
    auto method = Platform::Json::stringAt(*parsed, "method");
    auto body = Platform::Json::stringAt(*parsed, "body");
    auto headers = readHeaders(*parsed);
    if (!url || !method || !body || !headers) {
        return std::nullopt;
    }
    return JSRequest{QString::fromStdString(*url), QString::fromStdString(*method), std::move(*headers),
                     QString::fromStdString(*body)};
}

std::optional<JSResponse> ScriptRulesManager::readResponse(const QString& text) {
    auto parsed = Platform::Json::parse(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    auto status = Platform::Json::intAt(*parsed, "statusCode");
    auto body = Platform::Json::stringAt(*parsed, "body");
    auto headers = readHeaders(*parsed);
    if (!status || !body || !headers) {
        return std::nullopt;
    }
    return JSResponse{*status, std::move(*headers), QString::fromStdString(*body)};
}

std::string ScriptRulesManager::writeRequest(const JSRequest& request) {
    json out = json::object();
    out["url"] = request.url.toStdString();
    out["method"] = request.method.toStdString();
    out["headers"] = headersJson(request.headers);
    out["body"] = request.body.toStdString();
    return Platform::Json::dump(out);
}

std::string ScriptRulesManager::writeResponse(const JSResponse& response) {
    json out = json::object();
    out["statusCode"] = response.statusCode;
    out["headers"] = headersJson(response.headers);
    out["body"] = response.body.toStdString();
    return Platform::Json::dump(out);
}

namespace {

// The enabled rules of one phase, in list order.
QList<ScriptRule> enabledRules(const QList<ScriptRule>& all, bool (*coversPhase)(ScriptRule::AppliesTo)) {
    QList<ScriptRule> candidates;
    for (const auto& rule : all) {
        if (rule.isEnabled && coversPhase(rule.appliesTo)) {
            candidates.append(rule);
        }
    }
    return candidates;
}

// One phase: every candidate whose filters accept the request runs on the message as the previous rule left
// it. The answer is the rewritten message for the core to free, or NULL when no script changed it.
template <class Message, class RequestOf, class Call, class Write>
char* runPhase(const QList<ScriptRule>& candidates, Message working, RequestOf requestOf, Call call,
               Write write) {
    bool changed = false;
    for (const auto& rule : candidates) {
        if (!ScriptRulesManager::ruleAppliesTo(rule, requestOf(working))) {
            continue;
        }
        if (std::optional<Message> result = call(rule, working)) {
            working = std::move(*result);
            changed = true;
        }
    }
    if (!changed) {
        return nullptr;
    }
    try {
        return duplicate(write(working));
    } catch (const json::exception&) {
        return nullptr;
    }
}

} // namespace

char* ScriptRulesManager::runRequestScripts(const QString& requestJson) {
    const QList<ScriptRule> candidates = enabledRules(rules(), &ScriptRule::coversRequest);
    if (candidates.isEmpty()) {
        return nullptr;
    }
    auto request = readRequest(requestJson);
    if (!request) {
        return nullptr;
    }
    // Later rules filter on the request as earlier scripts rewrote it.
    return runPhase(
        candidates, std::move(*request), [](const JSRequest& working) -> const JSRequest& { return working; },
        [this](const ScriptRule& rule, const JSRequest& working) {
            std::optional<JSRequest> result;
            scriptQueue_->sync([&] { result = callModifyRequest(rule, working); });
            return result;
        },
        &ScriptRulesManager::writeRequest);
}

char* ScriptRulesManager::runResponseScripts(const QString& requestJson, const QString& responseJson) {
    const QList<ScriptRule> candidates = enabledRules(rules(), &ScriptRule::coversResponse);
    if (candidates.isEmpty()) {
        return nullptr;
    }
    const auto request = readRequest(requestJson);
    if (!request) {
        return nullptr;
    }
    auto response = readResponse(responseJson);
    if (!response) {
        return nullptr;
    }
    return runPhase(
        candidates, std::move(*response),
        [&request](const JSResponse&) -> const JSRequest& { return *request; },
        [this, &request](const ScriptRule& rule, const JSResponse& working) {
            std::optional<JSResponse> result;
            scriptQueue_->sync([&] { result = callModifyResponse(rule, *request, working); });
            return result;
        },
        &ScriptRulesManager::writeResponse);
}

#include "ScriptRulesManager.moc"
