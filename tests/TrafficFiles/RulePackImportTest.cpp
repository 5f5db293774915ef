// Import into the real stores of the test's data folder: consent, refusals that change nothing, roll-back
// of a failed write, the notification, one import at a time, and the export read back.

#include "FakeCore.h"
#include "FakePlatform.h"
#include "RulePackTestSupport.h"
#include "TestSupport.h"

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/MappingServices.h"
#include "Navigation/NavigationManager.h"
#include "Platform/AppSupport.h"
#include "Platform/MainThread.h"
#include "Platform/SaveFailureAlerts.h"
#include "Platform/UserDefaults.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "TrafficFiles/RulePackEncoder.h"
#include "TrafficFiles/RulePackService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using namespace rulepack_test;

namespace {

const char* const ruleFiles[] = {"map_remote_rules.json", "rewrite_rules.json", "block_rules.json",
                                 "scripts.json", "breakpoint_rules.json"};

QByteArray encoded(const QuenloftRulePack& pack) {
    return makeRulePackEncoder().encode(pack);
}

// The encoded pack with one change made to its JSON.
QByteArray edited(const QuenloftRulePack& pack, const std::function<void(nlohmann::json&)>& edit) {
    const QByteArray text = encoded(pack);
    nlohmann::json document = nlohmann::json::parse(text.constData(), text.constData() + text.size());
    edit(document);
    return QByteArray::fromStdString(document.dump());
}

class RulePackImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        installBreakpointReload();
        service.setConsent(&consent);
        for (const char* name : ruleFiles) {
            const QString path = Platform::applicationSupportFile(QString::fromLatin1(name));
            if (QFileInfo(path).isDir()) {
                QDir(path).removeRecursively();
            }
        }
        notifications = 0;
        QObject::connect(&service, &RulePackService::rulePackImported, &observer,
                         [this] { ++notifications; });
        before = samplePack(QStringLiteral("before"));
        install(before);
        filesBefore = filesOnDisk();
    }

    static void installBreakpointReload() {
        // As the engine does, the breakpoint reload reads back the file the core was last pointed at.
        FakeCore::instance().setHandler(
            "ostrevo_get_all_breakpoint_rules", [](const FakeCore::Args&) -> std::optional<std::string> {
                const auto calls = FakeCore::instance().callsTo("ostrevo_set_breakpoint_rules_path");
                if (calls.empty() || !calls.back().args.at(0)) {
                    return std::string("[]");
                }
                const QByteArray bytes = readFile(QString::fromStdString(*calls.back().args.at(0)));
                return bytes.isEmpty() ? std::string("[]") : bytes.toStdString();
            });
    }

    void install(const QuenloftRulePack& sets) {
        app.mapping().mapRemote().replaceRules(sets.mapRemoteRules);
        app.rewriteBlock().rewrite().replaceAll(sets.rewriteRules);
        app.rewriteBlock().block().replaceAll(sets.blockRules);
        app.scripts().rules().replaceAllRules(sets.scriptRules);
        app.scripts().rules().flushPendingSave();
        bool done = false;
        app.breakpoints().bridge().importRules(sets.breakpointRules,
                                               [&done](std::optional<QString>) { done = true; });
        // The reloaded list arrives a turn after the import reports.
        ASSERT_TRUE(
            waitUntil([&] { return done && app.breakpoints().bridge().rules() == sets.breakpointRules; }));
        app.mapping().mapLocal().replaceMappings(sets.requestMappings);
    }

    std::map<QString, QByteArray> filesOnDisk() {
        app.scripts().rules().flushPendingSave();
        std::map<QString, QByteArray> files;
        for (const char* name : ruleFiles) {
            files[QString::fromLatin1(name)] =
                readFile(Platform::applicationSupportFile(QString::fromLatin1(name)));
        }
        files[QStringLiteral("defaults")] =
            Platform::UserDefaults::standard().data(QLatin1String(MapLocalManager::mappingsStorageKey));
        return files;
    }

    // The six stores as a pack, comparable with one (header pair ids aside).
    QuenloftRulePack current(const QuenloftRulePack& like) const {
        QuenloftRulePack sets = service.captureRuleSets();
        sets.exportedAt = like.exportedAt;
        return sets;
    }

    RulePackService::ImportResult runImport(const QByteArray& data) {
        std::optional<RulePackService::ImportResult> result;
        service.importRulePack(data, [&result](const RulePackService::ImportResult& done) { result = done; });
        EXPECT_TRUE(waitUntil([&result] { return result.has_value(); }));
        return result.value_or(RulePackService::ImportResult{});
    }

    void expectNothingChanged() {
        EXPECT_TRUE(current(before) == before);
        EXPECT_EQ(filesOnDisk(), filesBefore);
        EXPECT_EQ(notifications, 0);
    }

    FakeFileDialogs dialogs;
    AnsweringConsent consent;
    AppServices app{fakePlatform()};
    RulePackService service{app.ruleStores(), app.navigation(), dialogs};
    QObject observer;
    int notifications = 0;
    QuenloftRulePack before;
    std::map<QString, QByteArray> filesBefore;
};

TEST_F(RulePackImportTest, HostilePacksAreRefusedBeforeAnythingChanges) {
    const QuenloftRulePack pack = samplePack(QStringLiteral("pack"));
    QuenloftRulePack threeMocks = pack;
    threeMocks.requestMappings << pack.requestMappings.first() << pack.requestMappings.first();
    QByteArray deep = encoded(pack);
    deep.insert(1, "\"deep\": " + QByteArray(10000, '[') + QByteArray(10000, ']') + ",");

    struct Case {
        const char* name;
        QByteArray data;
        QString says;
    };
    const Case cases[] = {
        {"over 64 MiB", encoded(pack) + QByteArray(65 * 1024 * 1024, ' '), "Could not read the rule pack: "},
        {"nested 10,000 deep", deep, "Could not read the rule pack: "},
        {"a wrong type",
         edited(threeMocks, [](nlohmann::json& d) { d["request_mappings"][2]["statusCode"] = "200"; }),
         "request_mappings[2].statusCode: expected an integer"},
        {"a path climbing out",
         edited(pack,
                [](nlohmann::json& d) {
                    d["request_mappings"][0]["responseFilePath"] = "/srv/mocks/../../etc/passwd";
                }),
         "Profile"},
        {"a relative path",
         edited(pack,
                [](nlohmann::json& d) { d["request_mappings"][0]["responseFilePath"] = "mocks/body.json"; }),
         "Profile"},
        {"a newer schema", edited(pack, [](nlohmann::json& d) { d["schema_version"] = 2; }),
         "This rule pack needs a newer version of Quenloft (schema 2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RulePackService::ImportResult result = runImport(c.data);
        EXPECT_EQ(result.status, RulePackService::ImportResult::Status::failed);
        EXPECT_TRUE(result.error.contains(c.says)) << result.error.left(300).toStdString();
        EXPECT_TRUE(consent.requests.empty());
        expectNothingChanged();
    }
}

TEST_F(RulePackImportTest, TheConfirmationListsWhatWillBeReplaced) {
    QuenloftRulePack pack = samplePack(QStringLiteral("pack"));
    pack.requestMappings.first().responseFilePath = QStringLiteral("/home/someone/mocks/profile.json");
    pack.blockRules.clear();
    consent.answer = std::nullopt;
    runImport(edited(pack, [](nlohmann::json& d) {
        d.erase("block_rules");
        d["teapot_rules"] = nlohmann::json::array();
    }));

    ASSERT_EQ(consent.requests.size(), 1u);
    const RulePackConsentRequest& request = consent.requests[0];
    QStringList counts;
    for (const auto& count : request.counts) {
        counts << QStringLiteral("%1 %2→%3").arg(count.ruleSet).arg(count.current).arg(count.incoming);
    }
    EXPECT_EQ(counts, (QStringList{"Map Remote 1→1", "Rewrite 1→1", "Block 2→0", "Script 1→1",
                                   "Breakpoint 1→1", "Map Local 1→1"}));
    EXPECT_EQ(request.scriptNames, QStringList{"Add debug header"});
    EXPECT_EQ(request.mapRemoteDestinations,
              QStringList{"api.example.test/* \u2192 https://staging.example.test:8443"});
    EXPECT_EQ(request.localFilePaths, QStringList{"/home/someone/mocks/profile.json"});
    EXPECT_EQ(request.unknownKinds, QStringList{"teapot_rules"});
}

// A pack opened at launch arrives before the breakpoint list and the Map Local rules have been read: the
// confirmation still counts what the stores hold.
TEST_F(RulePackImportTest, TheConfirmationCountsTheStoresOnceLoadedWhenOpenedAtLaunch) {
    ASSERT_EQ(before.breakpointRules.size(), 1);
    ASSERT_EQ(before.requestMappings.size(), 1);
    // The core announces its breakpoint list and the Map Local load starts; neither has landed yet. The
    // announcement is posted as the bridge's callback posts it.
    app.breakpoints().bridge().replaceRules({});
    Platform::postMain(
        [this, announced = before.breakpointRules] { app.breakpoints().bridge().replaceRules(announced); });
    app.mapping().mapLocal().setRequestMappings({});
    FakeCore::instance().queueReply("ostrevo_get_all_mappings", std::nullopt);
    app.mapping().mapLocal().loadMappings();
    consent.answer = std::nullopt;
    runImport(encoded(samplePack(QStringLiteral("pack"))));

    ASSERT_EQ(consent.requests.size(), 1u);
    QStringList counts;
    for (const auto& count : consent.requests[0].counts) {
        counts << QStringLiteral("%1 %2").arg(count.ruleSet).arg(count.current);
    }
    EXPECT_EQ(counts, (QStringList{"Map Remote 1", "Rewrite 1", "Block 2", "Script 1", "Breakpoint 1",
                                   "Map Local 1"}));
}

TEST_F(RulePackImportTest, CancelChangesNothing) {
    consent.answer = std::nullopt;
    const RulePackService::ImportResult result = runImport(encoded(samplePack(QStringLiteral("pack"))));
    EXPECT_EQ(result.status, RulePackService::ImportResult::Status::cancelled);
    EXPECT_EQ(consent.requests.size(), 1u);
    expectNothingChanged();
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(RulePackImportTest, ScriptsAndLocalFilesArriveOnlyWhenAllowed) {
    QuenloftRulePack pack = samplePack(QStringLiteral("pack"));
    pack.requestMappings.first().responseFilePath = QStringLiteral("/srv/mocks/profile.json");
    struct Case {
        const char* name;
        RulePackConsentAnswer answer;
        bool scriptEnabled;
        std::optional<QString> filePath;
    };
    const Case cases[] = {
        {"nothing ticked", {false, false}, false, std::nullopt},
        {"scripts ticked", {true, false}, true, std::nullopt},
        {"local files ticked", {false, true}, false, QStringLiteral("/srv/mocks/profile.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        consent.answer = c.answer;
        ASSERT_EQ(runImport(encoded(pack)).status, RulePackService::ImportResult::Status::imported);
        const QList<ScriptRule> scripts = app.scripts().rules().rules();
        ASSERT_EQ(scripts.size(), 1);
        EXPECT_EQ(scripts[0].isEnabled, c.scriptEnabled);
        const QList<RequestMapping> mappings = app.mapping().mapLocal().requestMappings();
        ASSERT_EQ(mappings.size(), 1);
        EXPECT_EQ(mappings[0].responseFilePath, c.filePath);
        EXPECT_EQ(mappings[0].responseBody, pack.requestMappings[0].responseBody);
        // The stored copies say the same.
        EXPECT_EQ(readFile(app.scripts().rules().saveURL()).contains("\"isEnabled\":true"), c.scriptEnabled);
        EXPECT_EQ(Platform::UserDefaults::standard()
                      .data(QLatin1String(MapLocalManager::mappingsStorageKey))
                      .contains("responseFilePath"),
                  c.filePath.has_value());
    }
}

TEST_F(RulePackImportTest, AFailedWriteRollsEverySetBack) {
    struct Case {
        const char* name;
        const char* unwritable;
    };
    const Case cases[] = {
        {"breakpoint file", "breakpoint_rules.json"},
        {"block file", "block_rules.json"},
        {"script file", "scripts.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder where the file should be: the atomic write cannot replace it.
        const QString path = Platform::applicationSupportFile(QString::fromLatin1(c.unwritable));
        const QByteArray kept = readFile(path);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));
        filesBefore[QString::fromLatin1(c.unwritable)] = {};
        FakeCore::instance().reset();
        installBreakpointReload();

        consent.answer = RulePackConsentAnswer{true, true};
        const RulePackService::ImportResult result = runImport(encoded(samplePack(QStringLiteral("pack"))));
        EXPECT_EQ(result.status, RulePackService::ImportResult::Status::failed);
        EXPECT_FALSE(result.error.isEmpty());
        expectNothingChanged();
        // The core holds the restored lists again.
        const auto blockCalls = FakeCore::instance().callsTo("ostrevo_set_block_rules");
        ASSERT_FALSE(blockCalls.empty());
        EXPECT_EQ(QByteArray::fromStdString(*blockCalls.back().args.at(0)),
                  BlockRule::listToJson(before.blockRules));
        const auto remoteCalls = FakeCore::instance().callsTo("ostrevo_set_map_remote_rules");
        ASSERT_FALSE(remoteCalls.empty());

        QDir(path).removeRecursively();
        writeFile(path, kept);
        filesBefore[QString::fromLatin1(c.unwritable)] = kept;
    }
}

// The files an import writes fail in its own alert only; Map Local, which cannot fail an import, tells its
// settings file as any other save does.
TEST_F(RulePackImportTest, AFailedSaveIsToldOnceAndByWhoeverOwnsIt) {
    struct Case {
        const char* name;
        const char* unwritable;
        RulePackService::ImportResult::Status status;
        const char* told; // the files of the save alerts shown apart from the import's own
    };
    const Case cases[] = {
        {"a rule file of the import", "block_rules.json", RulePackService::ImportResult::Status::failed, ""},
        {"the settings that hold Map Local", "UserDefaults.ini",
         RulePackService::ImportResult::Status::imported, "UserDefaults.ini"},
    };
    QStringList told;
    const Platform::SaveFailureAlerts alerts([&told](const Platform::AlertOptions& alert) {
        told
            << alert.messageText.section(QStringLiteral("\u201C"), 1).section(QStringLiteral("\u201D"), 0, 0);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        install(before);
        const QString path = Platform::applicationSupportFile(QString::fromLatin1(c.unwritable));
        const QByteArray kept = readFile(path);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path));

        consent.answer = RulePackConsentAnswer{true, true};
        EXPECT_EQ(runImport(encoded(samplePack(QStringLiteral("pack")))).status, c.status);
        QCoreApplication::processEvents();
        told.removeDuplicates();
        EXPECT_EQ(told.join(QLatin1Char(' ')).toStdString(), c.told);

        QDir(path).removeRecursively();
        writeFile(path, kept);
        Platform::UserDefaults::standard().sync();
    }
}

TEST_F(RulePackImportTest, ACompleteImportPostsOnceAfterEverySetIsReplaced) {
    const QuenloftRulePack pack = samplePack(QStringLiteral("pack"));
    bool allReplacedWhenPosted = false;
    QObject::connect(&service, &RulePackService::rulePackImported, &observer,
                     [&] { allReplacedWhenPosted = current(pack) == pack; });
    consent.answer = RulePackConsentAnswer{true, true};

    EXPECT_EQ(runImport(encoded(pack)).status, RulePackService::ImportResult::Status::imported);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(allReplacedWhenPosted);
    EXPECT_TRUE(current(pack) == pack);
    EXPECT_NE(filesOnDisk(), filesBefore);
}

TEST_F(RulePackImportTest, ASecondImportWaitsForTheFirst) {
    QuenloftRulePack first = samplePack(QStringLiteral("first"));
    QuenloftRulePack second = samplePack(QStringLiteral("second"));
    consent.hold = true;
    QStringList finished;
    service.importRulePack(encoded(first),
                           [&](const RulePackService::ImportResult&) { finished << "first"; });
    service.importRulePack(encoded(second),
                           [&](const RulePackService::ImportResult&) { finished << "second"; });

    // Only the first is being asked about (once the stores have been read); the second has not even been
    // read.
    ASSERT_TRUE(waitUntil([&] { return !consent.requests.empty(); }));
    ASSERT_EQ(consent.requests.size(), 1u);
    consent.answerHeld(RulePackConsentAnswer{true, true});
    ASSERT_TRUE(service.isImporting());
    // The first is now waiting for the breakpoint reload; the second still waits its turn.
    EXPECT_EQ(consent.requests.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return consent.requests.size() == 2u; }));
    EXPECT_EQ(finished, QStringList{"first"});
    EXPECT_TRUE(current(first) == first);
    // The second's confirmation counts what the first left.
    EXPECT_EQ(consent.requests[1].counts[2].current, first.blockRules.size());
    consent.answerHeld(RulePackConsentAnswer{true, true});
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, (QStringList{"first", "second"}));
    EXPECT_TRUE(current(second) == second);
    EXPECT_FALSE(service.isImporting());
    EXPECT_EQ(notifications, 2);
}

TEST_F(RulePackImportTest, AnExportReadBackIntoEmptyStoresGivesEverySetBack) {
    const QuenloftRulePack sent = samplePack(QStringLiteral("sent"));
    install(sent);
    TempFolder exports;
    service.setExportFolder(exports.path());
    service.exportRulePack();
    ASSERT_TRUE(dialogs.alerts.empty());
    const std::optional<RulePackShareSession> session = app.navigation().rulePackShareSession();
    ASSERT_TRUE(session);
    const QByteArray file = readFile(session->fileURL.toLocalFile());
    ASSERT_EQ(session->byteCount, file.size());

    // A receiver with nothing: no rules and no rule files.
    install(QuenloftRulePack{});
    for (const char* name : ruleFiles) {
        QFile::remove(Platform::applicationSupportFile(QString::fromLatin1(name)));
    }
    consent.answer = RulePackConsentAnswer{true, true};
    ASSERT_EQ(runImport(file).status, RulePackService::ImportResult::Status::imported);
    EXPECT_TRUE(current(sent) == sent);
    for (const char* name : ruleFiles) {
        EXPECT_TRUE(QFileInfo::exists(Platform::applicationSupportFile(QString::fromLatin1(name)))) << name;
    }

    // Exported again, the text is the same but for the moment of export.
    service.exportRulePack();
    const QByteArray again = readFile(app.navigation().rulePackShareSession()->fileURL.toLocalFile());
    const auto withoutMoment = [](const QByteArray& text) {
        QList<QByteArray> lines = text.split('\n');
        lines.removeIf([](const QByteArray& line) { return line.contains("\"exported_at\""); });
        return lines;
    };
    EXPECT_EQ(withoutMoment(again), withoutMoment(file));
}

} // namespace
