// An exported document checked by an independent HAR 1.2 validator (the npm package "har-validator"), run
// with Node.js. Skipped when Node.js, npm or the registry is not available.

#include "TrafficFiles/HarExport.h"

#include "TrafficFilesTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

using namespace sessions_test;

namespace {

struct ProcessRun {
    bool started = false;
    int exitCode = -1;
    QString output;
};

ProcessRun runProcess(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessRun run;
    run.started = process.waitForStarted(30000);
    if (!run.started) {
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = QString::fromUtf8(process.readAll()) + "\n(timed out)";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

QList<TrafficEntry> sampleTraffic() {
    TrafficEntry get = makeEntry("1", "GET", "https://api.test/items?page=2&q=a%20b", 1700000000000);
    get.request.headers = {{"Accept", "application/json"}, {"Cookie", "s=1"}};
    get.durationMs = 120;
    get.response =
        makeResponse(200, R"({"items":[]})", {{"Content-Type", "application/json"}, {"Set-Cookie", "s=2"}});

    TrafficEntry post = makeEntry("2", "POST", "https://api.test/upload", 1700000000200);
    post.request.headers = {{"content-type", "application/octet-stream"}};
    post.request.body = QByteArray::fromHex("00ff10ee");
    post.response = makeResponse(302, {}, {{"Location", "/done"}});

    TrafficEntry pending = makeEntry("3", "GET", "", 1700000000300);
    pending.request.path = "/waiting";
    return {get, post, pending};
}

TEST(HarValidator, ExportPassesHarValidator) {
    const QString node = QStandardPaths::findExecutable("node");
    const QString npm = QStandardPaths::findExecutable("npm");
    if (node.isEmpty() || npm.isEmpty()) {
        GTEST_SKIP() << "Node.js or npm not installed; HAR validator check skipped";
    }
    const QString prefix = QDir(QCoreApplication::applicationDirPath()).filePath("npm");
    const QString package = prefix + "/node_modules/har-validator";
    if (!QFileInfo::exists(package + "/package.json")) {
        const ProcessRun install = runProcess(
            npm, {"install", "--prefix", prefix, "--no-audit", "--no-fund", "har-validator"}, 150000);
        if (!install.started || install.exitCode != 0 || !QFileInfo::exists(package + "/package.json")) {
            GTEST_SKIP() << "har-validator could not be installed from the npm registry; check skipped\n"
                         << install.output.toStdString();
        }
    }

    TempFolder folder;
    const QString raw = folder.filePath("raw.har");
    const QString redacted = folder.filePath("redacted.har");
    ASSERT_TRUE(writeFile(raw, buildHarExport(sampleTraffic(), false).value()));
    ASSERT_TRUE(writeFile(redacted, buildHarExport(sampleTraffic(), true).value()));
    const QString empty = folder.filePath("empty.har");
    ASSERT_TRUE(writeFile(empty, buildHarExport({}, false).value()));

    const QString script = folder.filePath("validate.js");
    ASSERT_TRUE(writeFile(script, R"(
const validate = require(process.argv[2]);
const fs = require('fs');
(async () => {
  for (const file of process.argv.slice(3)) {
    try {
      await validate.har(JSON.parse(fs.readFileSync(file, 'utf8')));
      console.log('valid ' + file);
    } catch (e) {
      console.log('invalid ' + file + ': ' + JSON.stringify(e.errors || e.message));
      process.exitCode = 1;
    }
  }
})();
)"));
    const ProcessRun check = runProcess(node, {script, package, raw, redacted, empty}, 60000);
    ASSERT_TRUE(check.started);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

} // namespace
