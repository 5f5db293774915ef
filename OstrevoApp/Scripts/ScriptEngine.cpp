#include "Scripts/ScriptEngine.h"

#include "Scripts/ScriptWatchdog.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

Q_LOGGING_CATEGORY(lcScript, "com.ostrevo.Script")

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

QString limitText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? QString::number(limit.count() / 1000) + QStringLiteral(" s")
                                     : QString::number(limit.count()) + QStringLiteral(" ms");
}

} // namespace

struct ScriptEngine::Context {
    std::unique_ptr<QJSEngine> engine;
    std::unique_ptr<ScriptLogSink> sink;
    QJSValue helpers;
    QString ruleId;
    QString ruleName; // as it was when the context was made
    QString scriptCode;
    bool stopped = false;     // the time limit ended a unit: the rule gives no result until it changes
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

ScriptEngine::ScriptEngine(std::chrono::milliseconds limit, Owner owner)
    : owner_(std::move(owner)), watchdog_(std::make_unique<ScriptWatchdog>(limit)) {}

ScriptEngine::~ScriptEngine() = default;

std::chrono::milliseconds ScriptEngine::timeLimit() const {
    return watchdog_->limit();
}

void ScriptEngine::setTimeLimit(std::chrono::milliseconds limit) {
    watchdog_->setLimit(limit);
}

void ScriptEngine::clear() {
    contexts_.clear();
}

void ScriptEngine::dropStale(const std::optional<QString>& id) {
    for (auto it = contexts_.begin(); it != contexts_.end();) {
        if ((!id || it->first == *id) && owner_.isStale(it->first, it->second->madeAt)) {
            it = contexts_.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptEngine::reportRunProblem(const Context& context, const QString& message, bool stopped) {
    const ScriptRuleProblem problem{
        stopped ? ScriptRuleProblem::Kind::stopped : ScriptRuleProblem::Kind::error, message};
    owner_.report(context.ruleId, context.madeAt, problem);
}

bool ScriptEngine::guarded(Context& context, const std::function<void()>& unit) {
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

ScriptEngine::Context& ScriptEngine::contextFor(const ScriptRule& rule) {
    auto found = contexts_.find(rule.id);
    // A hook that copied the list before an edit may have cached the old code; the next run with the new
    // code must not keep using it, nor a context the rule's change has dropped.
    if (found != contexts_.end() && found->second->scriptCode == rule.scriptCode &&
        !owner_.isStale(rule.id, found->second->madeAt)) {
        return *found->second;
    }
    auto context = std::make_unique<Context>();
    context->madeAt = owner_.currentChange();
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
            reportRunProblem(
                *context,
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

std::optional<JSRequest> ScriptEngine::modifyRequest(const ScriptRule& rule, const JSRequest& request) {
    Context& ctx = contextFor(rule);
    std::optional<JSRequest> result;
    if (!ctx.stopped && guarded(ctx, [&] { result = modifyRequestIn(ctx, request); })) {
        return result;
    }
    return std::nullopt;
}

std::optional<JSResponse> ScriptEngine::modifyResponse(const ScriptRule& rule, const JSRequest& request,
                                                       const JSResponse& response) {
    Context& ctx = contextFor(rule);
    std::optional<JSResponse> result;
    if (!ctx.stopped && guarded(ctx, [&] { result = modifyResponseIn(ctx, request, response); })) {
        return result;
    }
    return std::nullopt;
}

std::optional<JSRequest> ScriptEngine::modifyRequestIn(Context& ctx, const JSRequest& request) {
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

std::optional<JSResponse> ScriptEngine::modifyResponseIn(Context& ctx, const JSRequest& request,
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

#include "ScriptEngine.moc"
