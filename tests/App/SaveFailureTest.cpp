// Files the application keeps, saved on a disk that refuses the write: whatever step fails, every file in the
// data folder stays byte for byte as it was, no index gains a row, and the user reads which file was not
// saved and why.
#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspacePersistence.h"
#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/CustomCertificateStore.h"
#include "FakeCore.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/MappingServices.h"
#include "Platform/RuleFile.h"
#include "Platform/UserDefaults.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesServices.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {

using Platform::RuleFile;

// Every file in the data folder with its bytes.
QMap<QString, QByteArray> dataFiles() {
    QMap<QString, QByteArray> files;
    const QDir root(testDataDir());
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(root.relativeFilePath(path), readFile(path));
    }
    return files;
}

// The files added, removed or changed since before, each with what happened to it.
QStringList changedFiles(const QMap<QString, QByteArray>& before) {
    const QMap<QString, QByteArray> now = dataFiles();
    QStringList changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!before.contains(it.key())) {
            changed << it.key() + QStringLiteral(" (new, %1 bytes)").arg(it.value().size());
        } else if (before.value(it.key()) != it.value()) {
            changed << it.key() + QStringLiteral(" (%1 bytes, was %2)")
                                      .arg(it.value().size())
                                      .arg(before.value(it.key()).size());
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key())) {
            changed << it.key() + QStringLiteral(" (gone)");
        }
    }
    return changed;
}

QByteArray harOf(const QString& tag) {
    return QStringLiteral(
               R"({"log":{"version":"1.2","entries":[{"startedDateTime":"2024-03-05T09:15:30.120Z",)"
               R"("time":5,"request":{"method":"GET","url":"https://%1.test/x","httpVersion":"HTTP/1.1",)"
               R"("headers":[]},"response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1",)"
               R"("headers":[],"content":{"size":2,"mimeType":"text/plain","text":"ok"}}}]}})")
        .arg(tag)
        .toUtf8();
}

QString reasonFor(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class FaultGuard {
public:
    explicit FaultGuard(RuleFile::WriteFault fault) { RuleFile::setFaultForTesting(fault); }
    ~FaultGuard() { RuleFile::setFaultForTesting(std::nullopt); }
};

struct Kind {
    const char* name;
    // Atomic writes that succeed before the one that fails (a copy written, then its index).
    int skip;
    // The file the user is told about, as a pattern of its name.
    QString toldFile;
    // Saves something new; tag tells the calls apart.
    std::function<void(AppServices&, const QString& tag)> save;
    // The rows the app lists from that file; none when it keeps no list.
    std::function<qsizetype(AppServices&)> rows;
};

QList<Kind> kinds(const TempFolder& outside) {
    const auto sessionRows = [](AppServices& app) { return app.trafficFiles().sessions().sessions().size(); };
    const auto certificateRows = [](AppServices& app) {
        return app.certificates().customCertificates().certificates().size();
    };
    const auto importCertificate = [&outside](AppServices& app, const QString& tag) {
        const QString path = outside.filePath(tag + QStringLiteral(".pem"));
        writeFile(path, makeTestCaPem(QStringLiteral("Save failure ") + tag).toUtf8());
        app.certificates().customCertificates().importCertificates({path});
    };
    return {
        {"saved session copy", 0, QStringLiteral("[0-9A-F-]{36}\\.har"),
         [](AppServices& app, const QString& tag) {
             app.trafficFiles().sessions().addSession(harOf(tag), tag + ".har");
         },
         sessionRows},
        {"saved session index", 1, QStringLiteral("har_session_index\\.json"),
         [](AppServices& app, const QString& tag) {
             app.trafficFiles().sessions().addSession(harOf(tag), tag + ".har");
         },
         sessionRows},
        {"settings",
         0,
         QStringLiteral("UserDefaults\\.ini"),
         [](AppServices&, const QString& tag) {
             Platform::UserDefaults::standard().setValue(QStringLiteral("com.ostrevo.test.saveFailure"), tag);
         },
         {}},
        {"Map Remote rules",
         0,
         QStringLiteral("map_remote_rules\\.json"),
         [](AppServices& app, const QString& tag) {
             MapRemoteRule rule;
             rule.id = tag;
             rule.sourcePattern = QStringLiteral("https://%1.test/*").arg(tag);
             rule.destinationScheme = QStringLiteral("https");
             rule.destinationHost = QStringLiteral("local.test");
             app.mapping().mapRemote().setRules({rule});
             app.mapping().mapRemote().save();
         },
         {}},
        {"environments",
         0,
         QStringLiteral("api-environments\\.json"),
         [](AppServices& app, const QString& tag) {
             app.apiClient().environments().addEnvironment(tag, std::nullopt);
         },
         {}},
        {"custom certificate copy", 0, QStringLiteral("[0-9A-F-]{36}\\.pem"), importCertificate,
         certificateRows},
        {"custom certificate list", 1, QStringLiteral("manifest\\.json"), importCertificate, certificateRows},
    };
}

struct Step {
    RuleFile::WriteStep step;
    const char* name;
};
const Step steps[] = {{RuleFile::WriteStep::open, "open"},
                      {RuleFile::WriteStep::write, "a write in the middle"},
                      {RuleFile::WriteStep::sync, "fsync"},
                      {RuleFile::WriteStep::rename, "rename"}};

TEST(SaveFailure, AFailedSaveOfAnyFileLeavesEveryFileAsItWasAndSaysWhichAndWhy) {
    FakeFileDialogs dialogs;
    AppServices app(fakePlatform(), dialogs);
    TempFolder outside;
    int call = 0;
    for (const Kind& kind : kinds(outside)) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(kind.name) + ", failing at " + step.name);
            // The earlier version, written while the disk had room.
            kind.save(app, QStringLiteral("earlier%1").arg(++call));
            ASSERT_TRUE(dialogs.alerts.isEmpty()) << dialogs.alerts.first().messageText.toStdString();
            const QMap<QString, QByteArray> before = dataFiles();
            const qsizetype rowsBefore = kind.rows ? kind.rows(app) : 0;
            {
                FaultGuard fault({step.step, ENOSPC, kind.skip});
                kind.save(app, QStringLiteral("refused%1").arg(++call));
            }
            EXPECT_EQ(changedFiles(before).join(QStringLiteral("; ")).toStdString(), "")
                << "the earlier bytes stay and nothing is left beside them";
            if (kind.rows) {
                EXPECT_EQ(kind.rows(app), rowsBefore) << "no row for what was not saved";
            }
            ASSERT_EQ(dialogs.alerts.size(), 1) << "told once";
            const QRegularExpression told(
                QStringLiteral("^Could not save “%1”: %2$")
                    .arg(kind.toldFile, QRegularExpression::escape(reasonFor(ENOSPC))));
            EXPECT_TRUE(told.match(dialogs.alerts.first().messageText).hasMatch())
                << dialogs.alerts.first().messageText.toStdString();
            dialogs.alerts.clear();
        }
    }
    Platform::UserDefaults::standard().remove(QStringLiteral("com.ostrevo.test.saveFailure"));
}

TEST(SaveFailure, AFileThatKeepsFailingIsToldOnceUntilItIsSavedAgain) {
    FakeFileDialogs dialogs;
    AppServices app(fakePlatform(), dialogs);
    auto& defaults = Platform::UserDefaults::standard();
    const QString key = QStringLiteral("com.ostrevo.test.toldOnce");
    defaults.setValue(key, QStringLiteral("saved"));
    {
        FaultGuard fault({RuleFile::WriteStep::write, ENOSPC});
        for (const char* value : {"first", "second", "third"}) {
            defaults.setValue(key, QString::fromLatin1(value));
        }
    }
    EXPECT_EQ(dialogs.alerts.size(), 1) << "a stream of changes on a full disk gives one alert";
    defaults.setValue(key, QStringLiteral("saved again"));
    {
        FaultGuard fault({RuleFile::WriteStep::write, ENOSPC});
        defaults.setValue(key, QStringLiteral("refused after a save"));
    }
    EXPECT_EQ(dialogs.alerts.size(), 2) << "told again once it had been saved in between";
    defaults.remove(key);
}

TEST(SaveFailure, AWorkspaceTheEngineCouldNotWriteIsToldWithTheEnginesReason) {
    FakeFileDialogs dialogs;
    AppServices app(fakePlatform(), dialogs);
    auto& core = FakeCore::instance();
    core.setStatus("ostrevo_postman_workspace_save", -3);
    core.queueReply("ostrevo_take_write_error",
                    R"({"file":"/data/api_client_saved_requests.json","reason":"No space left on device"})");
    PostmanWorkspacePersistence::saveNow({});
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.first().messageText,
              QStringLiteral("Could not save “api_client_saved_requests.json”: No space left on device"));
}

// A real refusal rather than an injected one: a file size limit makes the system fail the write part-way
// (EFBIG), as a disk that fills up mid-write does.
TEST(SaveFailure, OnARealRefusalTheSessionIndexStaysWholeAndTheUserIsTold) {
    FakeFileDialogs dialogs;
    AppServices app(fakePlatform(), dialogs);
    const qsizetype kept = app.trafficFiles().sessions().sessions().size() + 4;
    for (int i = 0; i < 4; ++i) {
        app.trafficFiles().sessions().addSession(harOf(QStringLiteral("kept%1").arg(i)),
                                                 QStringLiteral("kept.har"));
    }
    ASSERT_EQ(app.trafficFiles().sessions().sessions().size(), kept);
    const QString indexPath = QDir(testDataDir()).filePath(QLatin1String(HarSessionLibrary::indexFileName));
    const QMap<QString, QByteArray> before = dataFiles();
    ASSERT_GT(before.value(QLatin1String(HarSessionLibrary::indexFileName)).size(), 64);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, previousHandler);
        GTEST_SKIP() << "this system does not let a process limit the size of the files it writes";
    }
    app.trafficFiles().sessions().addSession(harOf(QStringLiteral("refused")), QStringLiteral("refused.har"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(changedFiles(before).join(QStringLiteral("; ")).toStdString(), "")
        << "no empty copy, and the index keeps its sessions";
    EXPECT_EQ(app.trafficFiles().sessions().sessions().size(), kept);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts.first().messageText.endsWith(QStringLiteral(".har”: ") + reasonFor(EFBIG)))
        << dialogs.alerts.first().messageText.toStdString();

    // With room again, the same file is kept and listed.
    app.trafficFiles().sessions().addSession(harOf(QStringLiteral("refused")), QStringLiteral("refused.har"));
    EXPECT_EQ(app.trafficFiles().sessions().sessions().size(), kept + 1);
    EXPECT_NE(readFile(indexPath), before.value(QLatin1String(HarSessionLibrary::indexFileName)));
}

} // namespace
