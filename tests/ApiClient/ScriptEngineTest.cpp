#include "ApiClient/Execution/ApiClientScriptEngine.h"

#include "ApiClientTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Context = ApiClientScriptEngine::RunContext;
using Result = ApiClientScriptEngine::RunResult;

struct Test {
    QString name;
    bool passed;
    std::optional<QString> error;
};

struct Case {
    QString script;
    Context context;
    QStringList console;
    QList<Test> tests;
    QMap<QString, QString> env;
    QMap<QString, QString> globals;
    std::optional<QString> error;
};

Context preRequest(QMap<QString, QString> env = {}, QMap<QString, QString> globals = {}) {
    Context c;
    c.envVars = std::move(env);
    c.globalVars = std::move(globals);
    return c;
}

Context response(qint64 code, const QString& body, std::optional<QMap<QString, QString>> headers = {}) {
    Context c;
    c.responseStatusCode = code;
    c.responseBody = body;
    c.responseHeaders = std::move(headers);
    return c;
}

void expectResult(const Result& r, const Case& c) {
    SCOPED_TRACE(c.script.toStdString());
    EXPECT_EQ(r.consoleLogs, c.console);
    ASSERT_EQ(r.testResults.size(), c.tests.size());
    for (qsizetype i = 0; i < c.tests.size(); ++i) {
        EXPECT_EQ(r.testResults[i].name, c.tests[i].name);
        EXPECT_EQ(r.testResults[i].passed, c.tests[i].passed);
        EXPECT_EQ(r.testResults[i].error, c.tests[i].error);
    }
    EXPECT_EQ(r.newEnvVars, c.env);
    EXPECT_EQ(r.newGlobalVars, c.globals);
    EXPECT_EQ(r.error, c.error);
}

TEST(ScriptEngineTest, ScriptsSeeConsoleAndPm) {
    const QList<Case> cases = {
        {"  \n\t ", preRequest(), {}, {}, {}, {}, std::nullopt},
        {"console.log('a', 'b'); console.log(); console.warn('x'); console.error({a: 1}); console.log([1, "
         "2])",
         preRequest(),
         {"a", "undefined", "x", "[object Object]", "1,2"},
         {},
         {},
         {},
         std::nullopt},
        {"pm.environment.set('k', 5); console.log(typeof pm.environment.get('k') + pm.environment.get('k'))",
         preRequest(),
         {"string5"},
         {},
         {{"k", "5"}},
         {},
         std::nullopt},
        {"pm.environment.set('k', '1'); pm.environment.unset('k'); console.log(pm.environment.has('k'))",
         preRequest(),
         {"false"},
         {},
         {},
         {},
         std::nullopt},
        {"pm.environment.unset('base'); console.log(pm.environment.has('base') + ' ' + "
         "pm.environment.get('base'))",
         preRequest({{"base", "b"}}),
         {"false undefined"},
         {},
         {},
         {},
         std::nullopt},
        {"pm.globals.set('g', 'new'); console.log(pm.globals.get('g') + pm.globals.get('old'));"
         "console.log(typeof pm.globals.has + typeof pm.globals.unset)",
         preRequest({}, {{"old", "O"}}),
         {"newO", "undefinedundefined"},
         {},
         {},
         {{"g", "new"}},
         std::nullopt},
        {"pm.globals.unset('x')",
         preRequest(),
         {"[Error] TypeError: Property 'unset' of object [object Object] is not a function"},
         {},
         {},
         {},
         "TypeError: Property 'unset' of object [object Object] is not a function"},
        {"console.log([pm.response.code, pm.response.status, JSON.stringify(pm.response.body), typeof "
         "pm.response.headers,"
         " typeof pm.response.json()].join('|')); pm.response.to.have.status(200)",
         preRequest(),
         {"0|0|\"\"|undefined|undefined", "[Error] Expected status 200, got 0"},
         {},
         {},
         {},
         "Expected status 200, got 0"},
        {"console.log(JSON.stringify(pm.response.json())); console.log(pm.response.headers['X-A'])",
         response(200, "[1,2]", QMap<QString, QString>{{"X-A", "a"}}),
         {"[1,2]", "a"},
         {},
         {},
         {},
         std::nullopt},
        {"console.log(typeof pm.response.json())",
         response(200, "5"),
         {"undefined"},
         {},
         {},
         {},
         std::nullopt},
        {"console.log(typeof pm.response.json())",
         response(200, "\"s\""),
         {"undefined"},
         {},
         {},
         {},
         std::nullopt},
        {"console.log(typeof pm.response.json())",
         response(200, "{\"a\":"),
         {"undefined"},
         {},
         {},
         {},
         std::nullopt},
        {"pm.response.body = 'changed'; console.log(pm.response.text())",
         response(200, "orig"),
         {"orig"},
         {},
         {},
         {},
         std::nullopt},
        {"console.log('before'); pm.response.to.have.status(200); console.log('after')",
         response(404, ""),
         {"before", "[Error] Expected status 200, got 404"},
         {},
         {},
         {},
         "Expected status 200, got 404"},
        {"throw new Error('boom')", preRequest(), {"[Error] Error: boom"}, {}, {}, {}, "Error: boom"},
        {"var x = ;",
         preRequest(),
         {"[Error] SyntaxError: Expected token `numeric literal'"},
         {},
         {},
         {},
         "SyntaxError: Expected token `numeric literal'"},
        // Tests and assertions.
        {"pm.test('eq', function () { pm.expect(5).to.equal('5'); pm.expect({a: 1}).to.eql({a: 2});"
         " pm.expect(undefined).to.equal(undefined); pm.expect([1, 2, 3]).to.include(2); });"
         "pm.test('chain', function () { pm.expect(1).to.equal(1).to.be.a('number'); });"
         "pm.test('types', function () { pm.expect('x').to.be.a('String'); pm.expect(1).to.be.a('date');"
         " pm.expect(function () {}).to.be.an('object'); pm.expect(null).to.be.defined();"
         " pm.expect(undefined).to.not.be.null(); pm.expect(1).to.be.not.be.equal(2); "
         "pm.expect(true).to.be.truthy(); });",
         response(200, ""),
         {},
         {{"eq", true, {}}, {"chain", true, {}}, {"types", true, {}}},
         {},
         {},
         std::nullopt},
        {"pm.test('case', function () { pm.expect('Hello').to.include('hello'); });"
         "pm.test('zero', function () { pm.expect(0).to.be.truthy(); });"
         "pm.test('empty', function () { pm.expect('').to.be.truthy(); });"
         "pm.test('arr', function () { pm.expect([]).to.be.an('object'); });"
         "pm.test('null', function () { pm.expect(null).to.be.an('object'); });"
         "pm.test('undef', function () { pm.expect().to.be.defined(); });"
         "pm.test('ne', function () { pm.expect('a').to.not.equal('a'); });"
         "pm.test('nn', function () { pm.expect(null).to.not.be.null(); });"
         "pm.test('eq', function () { pm.expect(1).to.equal(2); });",
         response(200, ""),
         {"[Error] Expected 'Hello' to include 'hello'", "[Error] Expected truthy value, got '0'",
          "[Error] Expected truthy value, got ''", "[Error] Expected type 'object', got ''",
          "[Error] Expected type 'object', got 'null'", "[Error] Expected value to be defined, got undefined",
          "[Error] Expected values to not be equal: 'a'", "[Error] Expected value to not be null",
          "[Error] Expected '1' to equal '2'"},
         {{"case", false, "Expected 'Hello' to include 'hello'"},
          {"zero", false, "Expected truthy value, got '0'"},
          {"empty", false, "Expected truthy value, got ''"},
          {"arr", false, "Expected type 'object', got ''"},
          {"null", false, "Expected type 'object', got 'null'"},
          {"undef", false, "Expected value to be defined, got undefined"},
          {"ne", false, "Expected values to not be equal: 'a'"},
          {"nn", false, "Expected value to not be null"},
          {"eq", false, "Expected '1' to equal '2'"}},
         {},
         {},
         std::nullopt},
        {"pm.test('t'); pm.test('t', 5); pm.test('o', {}); pm.test(42, function () {});"
         "pm.test('s', function () { throw 'x'; }); console.log('goes on');"
         "pm.test('outer', function () { pm.test('inner', function () {}); });",
         response(200, ""),
         {"[Error] x", "goes on"},
         {{"t", false, "Test callback missing"},
          {"t", false, "Test callback missing"},
          {"o", false, "Test callback missing"},
          {"42", true, {}},
          {"s", false, "x"},
          {"inner", true, {}},
          {"outer", true, {}}},
         {},
         {},
         std::nullopt},
        {"pm.test('caught', function () { try { pm.expect(1).to.equal(2); } catch (e) {} });"
         "pm.expect(1).to.equal(2); console.log('never')",
         response(200, ""),
         {"[Error] Expected '1' to equal '2'"},
         {{"caught", true, {}}},
         {},
         {},
         "Expected '1' to equal '2'"},
        {"pm.environment.set('a', '1'); pm.test('x', function () {}); throw 'late'",
         response(200, ""),
         {"[Error] late"},
         {{"x", true, {}}},
         {{"a", "1"}},
         {},
         "late"},
    };
    for (const Case& c : cases)
        expectResult(ApiClientScriptEngine().run(c.script, c.context), c);
}

TEST(ScriptEngineTest, RunsAreSandboxedAndIsolated) {
    ApiClientScriptEngine engine;
    const Result probe =
        engine.run("console.log([typeof Qt, typeof print, typeof require, typeof XMLHttpRequest,"
                   " typeof importScripts, typeof gc].join(','));"
                   "var leaked = 1; this.also = 2;",
                   preRequest());
    EXPECT_EQ(probe.consoleLogs, QStringList{"undefined,undefined,undefined,undefined,undefined,undefined"});
    EXPECT_EQ(probe.error, std::nullopt);
    const Result second = engine.run("console.log(typeof leaked + typeof also)", preRequest());
    EXPECT_EQ(second.consoleLogs, QStringList{"undefinedundefined"});

    // Module loading is not available, however it is reached.
    for (const QString& script :
         {QString("import('/etc/passwd').then(function () { console.log('loaded'); })"),
          QString("new Function(\"return import('/etc/passwd')\")().then(function () { "
                  "console.log('loaded'); })"),
          QString("import x from '/etc/passwd'; console.log('loaded')")}) {
        const Result r = engine.run(script, preRequest());
        EXPECT_FALSE(r.consoleLogs.contains("loaded")) << script.toStdString();
        ASSERT_TRUE(r.error.has_value()) << script.toStdString();
        EXPECT_TRUE(r.error->startsWith("SyntaxError")) << r.error->toStdString();
    }
}

TEST(ScriptEngineTest, RunawayScriptIsInterruptedAndTheNextRunIsUnaffected) {
    ApiClientScriptEngine engine(300);
    const Result spin = engine.run("console.log('start'); while (true) {}", preRequest());
    EXPECT_EQ(spin.error, ApiClientScriptEngine::timeoutText);
    EXPECT_EQ(spin.consoleLogs, (QStringList{"start", "[Error] Script timed out after 5 seconds"}));
    const Result inTest =
        engine.run("pm.test('spin', function () { for (;;) {} }); console.log('after')", response(200, ""));
    EXPECT_EQ(inTest.error, ApiClientScriptEngine::timeoutText);
    EXPECT_FALSE(inTest.consoleLogs.contains("after"));
    const Result next = engine.run("console.log('fine')", preRequest());
    EXPECT_EQ(next.consoleLogs, QStringList{"fine"});
    EXPECT_EQ(next.error, std::nullopt);
}

} // namespace
