// The export package on disk: file names from user text, environment files, README forms, permissions, ZIP.
#include "ApiClient/ImportExport/PostmanExportPackage.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "FakePlatform.h"
#include "Platform/ProcessRunner.h"

#include "ApiClientTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

namespace {

using namespace PostmanExportPackage;
using nlohmann::json;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ApiEnvironment environment(const QString& name, const QString& scope,
                           const QList<EnvVariable>& variables = {}) {
    ApiEnvironment e;
    e.name = name;
    e.collectionScopeKey = scope;
    e.variables = variables;
    return e;
}

PostmanRequestDraft request(const QString& folder) {
    PostmanRequestDraft d;
    d.name = "List";
    d.method = "GET";
    d.url = "https://a.test/list";
    d.folderHost = folder;
    return d;
}

// Permission bits as the file system holds them.
unsigned mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0xFFFF;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

const QString tokensLine =
    QStringLiteral("Tokens: Exported requests use {{session_token}} (Bearer / Authorization) and "
                   "{{x_user_token}} (x-user-token) "
                   "when a JWT-like value was captured. Set those keys in the active Postman environment "
                   "after you log in there; "
                   "Postman does not inherit Quenloft's runtime session automatically.");

TEST(PostmanExportPackage, SanitizedNames) {
    const struct {
        QString in;
        QString out;
    } cases[] = {{"Orders <beta>", "Orders -beta-"},
                 {"  ", "request-export"},
                 {"", "request-export"},
                 {"Prod/EU", "Prod-EU"},
                 {"a/\\:?%*|\"<>b", "a----------b"},
                 {" x\n", "x"}};
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeExportFileName(c.in), c.out) << c.in.toStdString();
}

TEST(PostmanExportPackage, UnscopedPackage) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.filePath("store"), testSettings());
    store.setEnvironments({environment("Loose", "")});
    const QString chosen = dir.filePath("out/Orders <beta>.json");
    const QString folder =
        writePostmanExportPackage("Orders <beta>", {request("shop")}, std::nullopt, chosen, store);

    EXPECT_EQ(folder, dir.filePath("out/Orders -beta--postman-export"));
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(entries(folder),
              (QStringList{"Orders -beta-.postman_collection.json", "README-import-order.txt"}));
    const json collection =
        json::parse(readFile(folder + "/Orders -beta-.postman_collection.json").toStdString());
    EXPECT_EQ(collection["info"]["name"], "Orders <beta>");
    EXPECT_FALSE(collection.contains("variable"));
    EXPECT_EQ(mode(folder + "/Orders -beta-.postman_collection.json"), 0600u);

    EXPECT_EQ(QString::fromUtf8(readFile(folder + "/README-import-order.txt")),
              QStringList({"Quenloft Postman Export Package", "",
                           "1) Import collection first:", "   - Orders -beta-.postman_collection.json", "",
                           "2) No scoped environment files were generated for this export.",
                           "   Collection variables are embedded as fallback.", "", tokensLine})
                  .join('\n'));
}

TEST(PostmanExportPackage, ScopedPackageWithEnvironmentFiles) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.filePath("store"), testSettings());
    const auto staging =
        environment("Staging", "shop",
                    {EnvVariable::make("base_url", "https://s.test"), EnvVariable::make("debug", "1", false),
                     EnvVariable::make("Session_Token", "t")});
    const auto dev = environment("Dev", " SHOP ");
    const auto euA = environment("Prod/EU", "shop");
    const auto euB = environment("Prod:EU", "shop");
    const auto unnamed = environment(" ", "shop");
    store.setEnvironments({staging, environment("Other", "other"), dev, euA, euB, unnamed});

    // A stray file of an earlier export stays.
    QDir().mkpath(dir.filePath("shop-postman-export"));
    QFile stray(dir.filePath("shop-postman-export/shop-Old.postman_environment.json"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const QString folder = writePostmanExportPackage("shop", {request("shop")}, QString("shop"),
                                                     dir.filePath("shop.json"), store);
    EXPECT_EQ(entries(folder),
              (QStringList{"README-import-order.txt", "shop-Dev.postman_environment.json",
                           "shop-Old.postman_environment.json", "shop-Prod-EU-2.postman_environment.json",
                           "shop-Prod-EU.postman_environment.json", "shop-Staging.postman_environment.json",
                           "shop-request-export.postman_environment.json", "shop.postman_collection.json"}));

    const QByteArray stagingText = readFile(folder + "/shop-Staging.postman_environment.json");
    const json stagingDoc = json::parse(stagingText.toStdString());
    EXPECT_EQ(stagingDoc["id"], staging.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(stagingDoc["name"], "Staging");
    EXPECT_EQ(stagingDoc["_postman_variable_scope"], "environment");
    EXPECT_EQ(stagingDoc["_postman_exported_using"], "Quenloft");
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")
                    .match(QString::fromStdString(stagingDoc["_postman_exported_at"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(stagingDoc["values"].dump(),
              R"([{"enabled":true,"key":"base_url","type":"string","value":"https://s.test"},)"
              R"({"enabled":false,"key":"debug","type":"string","value":"1"},)"
              R"({"enabled":true,"key":"Session_Token","type":"string","value":"t"},)"
              R"({"enabled":true,"key":"x_user_token","type":"string","value":""}])");
    EXPECT_TRUE(stagingText.contains(R"(https:\/\/s.test)"));
    EXPECT_TRUE(stagingText.startsWith("{\n  \"_postman_exported_at\""));
    for (const QString& name : entries(folder)) {
        if (name.endsWith(".json") && name != "shop-Old.postman_environment.json") {
            EXPECT_EQ(mode(folder + "/" + name), 0600u) << name.toStdString();
        }
    }

    EXPECT_EQ(QString::fromUtf8(readFile(folder + "/README-import-order.txt")),
              QStringList(
                  {"Quenloft Postman Export Package", "",
                   "1) Import collection first:", "   - shop.postman_collection.json", "",
                   "2) Import one environment file:", "   - shop-Dev.postman_environment.json",
                   "   - shop-Prod-EU-2.postman_environment.json",
                   "   - shop-Prod-EU.postman_environment.json", "   - shop-Staging.postman_environment.json",
                   "   - shop-request-export.postman_environment.json", "",
                   "3) Select the imported environment in Postman's environment picker before sending.", "",
                   tokensLine})
                  .join('\n'));

    // A scope without environments writes none and says so.
    const QString none =
        writePostmanExportPackage("empty", {}, QString("nothing"), dir.filePath("e.json"), store);
    EXPECT_EQ(entries(none), (QStringList{"README-import-order.txt", "empty.postman_collection.json"}));
    EXPECT_TRUE(readFile(none + "/README-import-order.txt").contains("2) No scoped environment files"));
}

TEST(PostmanExportPackage, ReadmeSortsByCodePoint) {
    const QString text = postmanExportReadme("c.json", {"b-staging.json", "b-Dev.json", "b-dev.json"});
    EXPECT_LT(text.indexOf("b-Dev.json"), text.indexOf("b-dev.json"));
    EXPECT_LT(text.indexOf("b-dev.json"), text.indexOf("b-staging.json"));
    EXPECT_FALSE(text.endsWith('\n'));
}

TEST(PostmanExportPackage, WriteFailureIsReported) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.filePath("store"), testSettings());
    // A file stands where the package folder would go.
    QFile blocker(dir.filePath("x-postman-export"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(writePostmanExportPackage("x", {request("a")}, std::nullopt, dir.filePath("x.json"), store),
                 PostmanExportError);
}

class ScriptedRunner : public ProcessRunner {
public:
    explicit ScriptedRunner(ProcessResult result) : result_(std::move(result)) {}
    ProcessResult run(const QString& path, const QStringList& arguments, int) override {
        std::lock_guard lock(mutex_);
        calls_.append(QStringList{path} + arguments);
        return result_;
    }
    QList<QStringList> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    ProcessResult result_;
    mutable std::mutex mutex_;
    QList<QStringList> calls_;
};

class ZipExport : public ::testing::Test {
protected:
    void TearDown() override { setProcessRunner(nullptr); }
};

TEST_F(ZipExport, CommandAndFailureText) {
    ProcessResult failed;
    failed.launched = true;
    failed.status = 1;
    auto runner = std::make_shared<ScriptedRunner>(failed);
    setProcessRunner(runner);
    try {
        zipExportFolder("/tmp/pkg/-odd-postman-export");
        FAIL() << "no error";
    } catch (const PostmanExportError& e) {
        EXPECT_EQ(e.description(), "The zip command failed with status 1.");
        EXPECT_EQ(e.domain(), "QuenloftExport");
        EXPECT_EQ(e.code(), 1);
    }
    ASSERT_EQ(runner->calls().size(), 1);
    EXPECT_EQ(runner->calls().first(),
              (QStringList{"/usr/bin/env", "-C", "/tmp/pkg", "zip", "-r", "-q",
                           "/tmp/pkg/-odd-postman-export.zip", "./-odd-postman-export"}));
}

TEST_F(ZipExport, RealZipKeepsTheFolderAsTopEntry) {
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (QStandardPaths::findExecutable("zip").isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "zip or unzip not installed; real archive check skipped";
    QTemporaryDir dir;
    EnvironmentManager store(dir.filePath("store"), testSettings());
    const QString folder = writePostmanExportPackage("-Orders", {request("a")}, std::nullopt,
                                                     dir.filePath("out/-Orders.json"), store);
    const QString archive = zipExportFolder(folder);
    EXPECT_EQ(archive, dir.filePath("out/-Orders-postman-export.zip"));
    EXPECT_EQ(mode(archive), 0600u);
    const ProcessResult listing = runProcess(unzip, {"-Z1", archive});
    ASSERT_EQ(listing.status, 0) << listing.standardError.toStdString();
    QStringList names = listing.standardOutput.split('\n', Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, (QStringList{"-Orders-postman-export/",
                                  "-Orders-postman-export/-Orders.postman_collection.json",
                                  "-Orders-postman-export/README-import-order.txt"}));
}

} // namespace
