#include "ApiClient/Execution/ApiClientScriptEngine.h"

#include <QJSEngine>
#include <QJSValueIterator>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Builds `console` and `pm` over a collector that only this closure can reach. The script runs through an
// indirect eval inside it, so every exception that escapes the script or a test callback is caught here,
// exactly once.
const char* const kPrelude = R"JS(
(function (ctx) {
    'use strict';
    var MapCtor = Map;
    var stringOf = String;
    var indirectEval = eval;
    var parseJSON = JSON.parse;
    var isArray = Array.isArray;
    var env = new MapCtor(ctx.env), globals = new MapCtor(ctx.globals);
    var newEnv = new MapCtor(), newGlobals = new MapCtor();
    var tests = [], lines = [];
    var failure = { present: false, text: null };

    function append(list, value) { list[list.length] = value; }
    // The value's string conversion, or null when it has none.
    function textOf(value) {
        try { return stringOf(value); } catch (e) { return null; }
    }
    function reportEscaped(exception) {
        var text = textOf(exception);
        if (text !== null) append(lines, '[Error] ' + text);
        return text;
    }
    function log(value) {
        var text = textOf(value);
        if (text !== null) append(lines, text);
    }

    var consoleObject = { log: log, warn: log, error: log };

    var environment = {
        get: function (key) { key = stringOf(key); return env.has(key) ? env.get(key) : undefined; },
        set: function (key, value) {
            key = stringOf(key); value = stringOf(value);
            newEnv.set(key, value); env.set(key, value);
        },
        has: function (key) { return env.has(stringOf(key)); },
        unset: function (key) { key = stringOf(key); newEnv.delete(key); env.delete(key); }
    };
    var globalsObject = {
        get: function (key) { key = stringOf(key); return globals.has(key) ? globals.get(key) : undefined; },
        set: function (key, value) {
            key = stringOf(key); value = stringOf(value);
            newGlobals.set(key, value); globals.set(key, value);
        }
    };

    var code = ctx.hasResponse ? ctx.code : 0;
    var bodyText = ctx.hasBody ? ctx.body : '';
    var response = {
        code: code,
        status: code,
        body: bodyText,
        json: function () {
            if (bodyText === '') return undefined;
            try {
                var parsed = parseJSON(bodyText);
                return (parsed !== null && typeof parsed === 'object') ? parsed : undefined;
            } catch (e) { return undefined; }
        },
        text: function () { return bodyText; },
        to: { have: { status: function (n) {
            n = n | 0;
            if (n !== code) throw 'Expected status ' + n + ', got ' + code;
            return undefined;
        } } }
    };
    if (ctx.hasHeaders) {
        var headers = {};
        for (var i = 0; i < ctx.headers.length; ++i) headers[ctx.headers[i][0]] = ctx.headers[i][1];
        response.headers = headers;
    }

    function test(name, callback) {
        name = stringOf(name);
        if (typeof callback !== 'function') {
            append(tests, { name: name, passed: false, error: 'Test callback missing' });
            return undefined;
        }
        try {
            callback();
        } catch (e) {
            var text = reportEscaped(e);
            append(tests, { name: name, passed: false, error: text === null ? 'Assertion failed' : text });
            return undefined;
        }
        append(tests, { name: name, passed: true, error: null });
        return undefined;
    }

    function expect(value) {
        var root = {};
        function shown() { var t = textOf(value); return t === null ? 'nil' : t; }
        function equal(x) {
            var v = shown(), t = textOf(x); if (t === null) t = 'nil';
            if (v !== t) throw "Expected '" + v + "' to equal '" + t + "'";
            return root;
        }
        function notEqual(x) {
            var v = shown(), t = textOf(x); if (t === null) t = 'nil';
            if (v === t) throw "Expected values to not be equal: '" + v + "'";
            return root;
        }
        function defined() {
            if (value === undefined) throw 'Expected value to be defined, got undefined';
            return root;
        }
        function notNull() {
            if (value === null) throw 'Expected value to not be null';
            return root;
        }
        function truthy() {
            if (!value) throw "Expected truthy value, got '" + shown() + "'";
            return root;
        }
        function include(s) {
            var v = textOf(value); if (v === null) v = '';
            s = stringOf(s);
            if (v.indexOf(s) < 0) throw "Expected '" + v + "' to include '" + s + "'";
            return root;
        }
        function typeIs(t) {
            t = stringOf(t);
            var lower = t.toLowerCase(), ok = true;
            if (lower === 'string') ok = typeof value === 'string';
            else if (lower === 'number') ok = typeof value === 'number';
            else if (lower === 'boolean') ok = typeof value === 'boolean';
            else if (lower === 'array') ok = isArray(value);
            else if (lower === 'object')
                ok = value !== null && (typeof value === 'object' || typeof value === 'function') && !isArray(value);
            if (!ok) throw "Expected type '" + t + "', got '" + shown() + "'";
            return root;
        }
        var notBe = { undefined: defined, null: notNull, equal: notEqual };
        var not = { be: notBe, equal: notEqual };
        var to = {
            be: { defined: defined, truthy: truthy, a: typeIs, an: typeIs, not: not },
            not: not,
            equal: equal,
            eql: equal,
            include: include,
            contain: include
        };
        root.to = to;
        return root;
    }

    var pm = { environment: environment, globals: globalsObject, response: response, test: test, expect: expect };

    return {
        console: consoleObject,
        pm: pm,
        run: function (script) {
            try {
                indirectEval(script);
            } catch (e) {
                failure.present = true;
                failure.text = reportEscaped(e);
            }
        },
        finish: function () {
            var pairs = function (map) { var out = []; map.forEach(function (v, k) { append(out, [k, v]); }); return out; };
            return { tests: tests, env: pairs(newEnv), globals: pairs(newGlobals), lines: lines,
                     failed: failure.present, error: failure.text };
        }
    };
})
)JS";

QJSValue pairsArray(QJSEngine& engine, const QMap<QString, QString>& map) {
    QJSValue array = engine.newArray(static_cast<uint>(map.size()));
    quint32 i = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
        QJSValue pair = engine.newArray(2);
        pair.setProperty(0, it.key());
        pair.setProperty(1, it.value());
        array.setProperty(i, pair);
    }
    return array;
}

QMap<QString, QString> readPairs(const QJSValue& array) {
    QMap<QString, QString> map;
    const quint32 length = array.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < length; ++i) {
        const QJSValue pair = array.property(i);
        map.insert(pair.property(0).toString(), pair.property(1).toString());
    }
    return map;
}

// Interrupts the engine when a run takes longer than its limit.
class Watchdog {
public:
    Watchdog(QJSEngine& engine, int limitMs)
        : thread_([this, &engine, limitMs] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return finished_; })) {
                  fired_ = true;
                  engine.setInterrupted(true);
              }
          }) {}
    ~Watchdog() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace

ApiClientScriptEngine::RunResult ApiClientScriptEngine::run(const QString& script,
                                                            const RunContext& context) const {
    RunResult result;
    if (script.trimmed().isEmpty()) {
        return result;
    }
    // No extensions: the script sees the language's built-ins, console and pm only.
    QJSEngine engine;
    QJSValue factory = engine.evaluate(QString::fromUtf8(kPrelude));
    if (factory.isError() || !factory.isCallable()) {
        result.consoleLogs.append(QStringLiteral("[Error] Failed to create JS context"));
        result.error = QStringLiteral("JSContext init failed");
        return result;
    }
    QJSValue ctx = engine.newObject();
    ctx.setProperty(QStringLiteral("env"), pairsArray(engine, context.envVars));
    ctx.setProperty(QStringLiteral("globals"), pairsArray(engine, context.globalVars));
    ctx.setProperty(QStringLiteral("hasResponse"), context.responseStatusCode.has_value());
    ctx.setProperty(QStringLiteral("code"), static_cast<double>(context.responseStatusCode.value_or(0)));
    ctx.setProperty(QStringLiteral("hasBody"), context.responseBody.has_value());
    ctx.setProperty(QStringLiteral("body"), context.responseBody.value_or(QString()));
    ctx.setProperty(QStringLiteral("hasHeaders"), context.responseHeaders.has_value());
    ctx.setProperty(QStringLiteral("headers"),
                    pairsArray(engine, context.responseHeaders.value_or(QMap<QString, QString>())));
    QJSValue api = factory.call({ctx});
    if (api.isError() || !api.isObject()) {
        result.consoleLogs.append(QStringLiteral("[Error] Failed to create JS context"));
        result.error = QStringLiteral("JSContext init failed");
        return result;
    }
    QJSValue global = engine.globalObject();
    global.setProperty(QStringLiteral("console"), api.property(QStringLiteral("console")));
    global.setProperty(QStringLiteral("pm"), api.property(QStringLiteral("pm")));

    bool timedOut = false;
    {
        Watchdog watchdog(engine, limitMs_);
        api.property(QStringLiteral("run")).call({QJSValue(script)});
        watchdog.stop();
        timedOut = watchdog.fired();
    }
    engine.setInterrupted(false);

    const QJSValue outcome = api.property(QStringLiteral("finish")).call();
    const QJSValue tests = outcome.property(QStringLiteral("tests"));
    const quint32 testCount = tests.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < testCount; ++i) {
        const QJSValue item = tests.property(i);
        ApiTestResult test;
        test.name = item.property(QStringLiteral("name")).toString();
        test.passed = item.property(QStringLiteral("passed")).toBool();
        const QJSValue error = item.property(QStringLiteral("error"));
        if (!error.isNull() && !error.isUndefined()) {
            test.error = error.toString();
        }
        result.testResults.append(test);
    }
    result.newEnvVars = readPairs(outcome.property(QStringLiteral("env")));
    result.newGlobalVars = readPairs(outcome.property(QStringLiteral("globals")));
    const QJSValue lines = outcome.property(QStringLiteral("lines"));
    const quint32 lineCount = lines.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < lineCount; ++i) {
        result.consoleLogs.append(lines.property(i).toString());
    }
    if (timedOut) {
        result.consoleLogs.append(QStringLiteral("[Error] ") + timeoutText);
        result.error = timeoutText;
    } else if (outcome.property(QStringLiteral("failed")).toBool()) {
        const QJSValue error = outcome.property(QStringLiteral("error"));
        if (!error.isNull() && !error.isUndefined()) {
            result.error = error.toString();
        }
    }
    return result;
}
