// An exported package checked by the independent collection tools of npm: "postman-collection" loads the
// collection and rebuilds every URL from its parts, and "newman" runs it against a loopback origin. Skipped
// when Node.js, npm or the registry is not available.
#include "ApiClient/ImportExport/PostmanExportPackage.h"
#include "ApiClient/Model/EnvironmentManager.h"

#include "ApiClientTestSupport.h"
#include "FakePlatform.h"
#include "LoopbackOrigin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(30000))
        return run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// The folder holding node_modules with both packages, installed on first use; empty with a reason when not.
QString toolPrefix(QString& reason) {
    const QString npm = QStandardPaths::findExecutable("npm");
    if (QStandardPaths::findExecutable("node").isEmpty() || npm.isEmpty()) {
        reason = "Node.js or npm not installed";
        return {};
    }
    const QString prefix = QDir(QCoreApplication::applicationDirPath()).filePath("npm-postman");
    const auto installed = [&prefix] {
        return QFileInfo::exists(prefix + "/node_modules/newman/bin/newman.js") &&
               QFileInfo::exists(prefix + "/node_modules/postman-collection/package.json");
    };
    if (!installed()) {
        const ToolRun install =
            runTool(npm,
                    {"install", "--prefix", prefix, "--no-audit", "--no-fund", "--fetch-retries=0",
                     "--fetch-timeout=15000", "newman", "postman-collection"},
                    90000);
        if (install.exitCode != 0 || !installed()) {
            reason = "newman / postman-collection could not be installed from the npm registry\n" +
                     install.output.right(2000);
            return {};
        }
    }
    return prefix;
}

struct Expected {
    QString method;
    QString target; // path and query
    QList<KVPair> headers;
    QString body;
};

PostmanRequestDraft request(const QString& name, double updatedAt, const QString& method,
                            const QString& url) {
    PostmanRequestDraft d;
    d.name = name;
    d.method = method;
    d.url = url;
    d.folderHost = "shop";
    d.updatedAt = updatedAt;
    return d;
}

// Five saved requests of the "shop" collection, listed out of order; newest first is the run order.
QList<PostmanRequestDraft> shopDrafts(const QString& base) {
    PostmanRequestDraft items = request("Items", 50, "GET", base + "/api/items?x=1");
    items.testScript = "pm.test(\"status is 200\", function () {\n  pm.response.to.have.status(200);\n});\n";
    PostmanRequestDraft echo = request("Echo", 40, "GET", "{{base_url}}/echo?y=2");
    PostmanRequestDraft form = request("Form", 30, "POST", base + "/form");
    form.bodyType = RequestBodyType::urlEncoded;
    form.body = "a=1&b=2";
    PostmanRequestDraft create = request("Create", 20, "post", base + "/v1/items/");
    create.bodyType = RequestBodyType::json;
    create.body = "{\"name\":\"pen\"}";
    create.headers = {KVRow::make("Content-Type", "application/json"), KVRow::make("X-Custom", "yes"),
                      KVRow::make("X-Off", "no", false)};
    create.authType = AuthType::bearerToken;
    create.authConfig = {{"token", "short-token"}};
    // Encoded segments, a trailing slash, an encoded query value and a fragment survive the rebuild.
    PostmanRequestDraft encoded = request("Encoded", 10, "GET", base + "/files/a%20b/?s=x%2Fy#top");
    return {form, echo, encoded, create, items};
}

// Each request as the origin read it: request line, the expected headers, no disabled header, the body.
void expectSent(const std::vector<LoopbackOrigin::Received>& received, const QList<Expected>& expected) {
    ASSERT_EQ(received.size(), size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString head = QString::fromStdString(received[size_t(i)].head);
        const QStringList lines = head.split("\r\n");
        SCOPED_TRACE(lines.value(0).toStdString());
        EXPECT_EQ(lines.value(0), expected[i].method + " " + expected[i].target + " HTTP/1.1");
        QList<KVPair> headers;
        for (const QString& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        }
        for (const KVPair& header : expected[i].headers)
            EXPECT_TRUE(headers.contains(header))
                << header.first.toStdString() << ": " << header.second.toStdString();
        EXPECT_FALSE(
            std::any_of(headers.begin(), headers.end(), [](const KVPair& h) { return h.first == "x-off"; }));
        EXPECT_EQ(QString::fromStdString(received[size_t(i)].body), expected[i].body);
    }
}

TEST(PostmanRunner, ExportedPackageLoadsAndRunsAgainstTheOrigin) {
    QString reason;
    const QString prefix = toolPrefix(reason);
    if (prefix.isEmpty())
        GTEST_SKIP() << reason.toStdString() << "; collection tool check skipped";
    const QString node = QStandardPaths::findExecutable("node");

    LoopbackOrigin origin([](const LoopbackOrigin::Received&) {
        return LoopbackOrigin::Reply{
            LoopbackOrigin::response(200, "OK", {{"Content-Type", "application/json"}}, "{\"ok\":true}")};
    });
    const QString base = QString::fromStdString(origin.url(""));

    QTemporaryDir dir;
    EnvironmentManager store(dir.filePath("store"), testSettings());
    ApiEnvironment environment;
    environment.name = "Local";
    environment.collectionScopeKey = "shop";
    environment.variables = {EnvVariable::make("base_url", base)};
    store.setEnvironments({environment});

    const QList<PostmanRequestDraft> drafts = shopDrafts(base);

    const QString folder = PostmanExportPackage::writePostmanExportPackage("Shop", drafts, QString("shop"),
                                                                           dir.filePath("Shop.json"), store);
    const QString collectionFile = folder + "/Shop.postman_collection.json";
    const QString environmentFile = folder + "/Shop-Local.postman_environment.json";
    ASSERT_TRUE(QFileInfo::exists(environmentFile));

    // Load, re-serialise and reload; print every request URL as the library rebuilds it, variables resolved.
    const QString script = dir.filePath("check.js");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"JS(
const sdk = require(process.argv[2]);
const fs = require('fs');
const raw = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const env = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));
const first = new sdk.Collection(raw);
const again = new sdk.Collection(JSON.parse(JSON.stringify(first.toJSON())));
if (JSON.stringify(first.toJSON()) !== JSON.stringify(again.toJSON())) {
  console.log('RELOAD DIFFERS');
  process.exit(3);
}
const scope = new sdk.VariableScope({ values: env.values });
first.forEachItem((item) => {
  console.log('URL ' + item.name + ' ' + scope.replaceIn(item.request.url.toString()));
});
)JS");
    }
    const ToolRun check = runTool(
        node, {script, prefix + "/node_modules/postman-collection", collectionFile, environmentFile}, 60000);
    ASSERT_EQ(check.exitCode, 0) << check.output.toStdString();
    QStringList urls;
    for (const QString& line : check.output.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("URL "))
            urls << line.mid(4);
    }
    EXPECT_EQ(urls, (QStringList{"Items " + base + "/api/items?x=1", "Echo " + base + "/echo?y=2",
                                 "Form " + base + "/form", "Create " + base + "/v1/items/",
                                 "Encoded " + base + "/files/a%20b/?s=x%2Fy#top"}));

    const ToolRun newman =
        runTool(node,
                {prefix + "/node_modules/newman/bin/newman.js", "run", collectionFile, "-e", environmentFile,
                 "--timeout-request", "20000", "--reporters", "cli", "--color", "off"},
                120000);
    EXPECT_EQ(newman.exitCode, 0) << newman.output.toStdString();
    EXPECT_TRUE(newman.output.contains("status is 200")) << newman.output.toStdString();

    const QString host = "127.0.0.1:" + QString::number(origin.port());
    const QList<Expected> expected = {
        {"GET", "/api/items?x=1", {{"host", host}}, ""},
        {"GET", "/echo?y=2", {{"host", host}}, ""},
        {"POST", "/form", {{"host", host}, {"content-type", "application/x-www-form-urlencoded"}}, "a=1&b=2"},
        {"POST",
         "/v1/items/",
         {{"host", host},
          {"content-type", "application/json"},
          {"x-custom", "yes"},
          {"authorization", "Bearer short-token"}},
         "{\"name\":\"pen\"}"},
        {"GET", "/files/a%20b/?s=x%2Fy", {{"host", host}}, ""},
    };
    ASSERT_NO_FATAL_FAILURE(expectSent(origin.received(), expected));
}

} // namespace
