// Export: the file's name, place, permissions and size, the share session, and the alerts that stop it.

#include "FakeCore.h"
#include "FakePlatform.h"
#include "RulePackTestSupport.h"
#include "TestSupport.h"

#include "App/AppServices.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Navigation/NavigationManager.h"
#include "TrafficFiles/RulePackService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rulepack_test;

namespace {

constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerAll = ownerReadWrite | QFileDevice::ExeOwner;

// Permission bits as the file system holds them (Qt also reports the "user" bits, which equal owner here).
QFileDevice::Permissions ownerGroupOther(const QString& path) {
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

class RulePackExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.setExportFolder(folder.filePath(QStringLiteral("packs")));
        service.setClock([] { return QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::UTC); });
        app.mapping().mapLocal().replaceMappings({});
    }

    QStringList exportedFiles() const {
        return QDir(service.exportFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    TempFolder folder;
    FakeFileDialogs dialogs;
    AppServices app{fakePlatform()};
    RulePackService service{app.ruleStores(), app.navigation(), dialogs};
};

TEST(RulePackExportName, IsTheUtcMomentWithoutColons) {
    const QDateTime moment(QDate(2026, 1, 31), QTime(10, 5, 7, 450), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(RulePackService::exportFileName(moment), "Quenloft-Rules-2026-01-31T09-05-07Z.quenpack");
}

TEST_F(RulePackExportTest, WritesAPrivateFileNamedByTheClockAndPublishesItsSession) {
    const QByteArray bytes = "{\n  \"format\" : \"quenloft_rule_pack\"\n}\n";
    ASSERT_EQ(service.writeRulePackForSharing(bytes), std::nullopt);

    const QString name = QStringLiteral("Quenloft-Rules-2026-01-31T09-05-00Z.quenpack");
    const QString path = QDir(service.exportFolder()).filePath(name);
    EXPECT_EQ(exportedFiles(), QStringList{name});
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(ownerGroupOther(service.exportFolder()), ownerAll);
    EXPECT_EQ(ownerGroupOther(path), ownerReadWrite);

    const std::optional<RulePackShareSession> session = app.navigation().rulePackShareSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->displayFileName, name);
    EXPECT_EQ(session->fileURL.toLocalFile(), path);
    EXPECT_EQ(session->byteCount, QFileInfo(path).size());
    EXPECT_FALSE(session->id.isNull());

    // A second export in the same second replaces the file and the session.
    const QByteArray second = "{\n  \"format\" : \"quenloft_rule_pack\",\n  \"more\" : true\n}\n";
    ASSERT_EQ(service.writeRulePackForSharing(second), std::nullopt);
    EXPECT_EQ(exportedFiles(), QStringList{name});
    EXPECT_EQ(readFile(path), second);
    const std::optional<RulePackShareSession> replaced = app.navigation().rulePackShareSession();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->id, session->id);
    EXPECT_EQ(replaced->byteCount, second.size());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(RulePackExportTest, MakesAnExistingFolderPrivateAgain) {
    ASSERT_TRUE(QDir().mkpath(service.exportFolder()));
    ASSERT_TRUE(QFile::setPermissions(service.exportFolder(),
                                      ownerAll | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_EQ(service.writeRulePackForSharing("{}"), std::nullopt);
    EXPECT_EQ(ownerGroupOther(service.exportFolder()), ownerAll);
}

TEST_F(RulePackExportTest, RefusesAFolderThatIsALinkElsewhere) {
    // Someone who made the folder's name first as a link could read every pack written through it.
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, service.exportFolder()));

    const std::optional<QString> error = service.writeRulePackForSharing("{}");
    ASSERT_TRUE(error);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(app.navigation().rulePackShareSession());
}

TEST_F(RulePackExportTest, AMockWhoseFileIsMissingStopsTheExportWithItsAlert) {
    RequestMapping mapping = samplePack(QStringLiteral("x")).requestMappings.first();
    mapping.id = QStringLiteral("MOCK-1");
    mapping.name = QStringLiteral("Profile");
    mapping.responseBody.reset();
    mapping.responseFilePath = folder.filePath(QStringLiteral("gone.json"));
    app.mapping().mapLocal().replaceMappings({mapping});

    service.exportRulePack();

    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Could not export rule pack");
    EXPECT_EQ(
        dialogs.alerts[0].informativeText,
        QStringLiteral("Mock \u201cProfile\u201d (MOCK-1) uses only a local file for the response body. "
                       "Inline the body or pick a UTF\u20118 file before exporting."));
    EXPECT_TRUE(exportedFiles().isEmpty());
    EXPECT_FALSE(app.navigation().rulePackShareSession());
}

TEST_F(RulePackExportTest, APackTooLargeToImportIsNotWritten) {
    RequestMapping mapping = samplePack(QStringLiteral("x")).requestMappings.first();
    mapping.responseBody = QString(65 * 1024 * 1024, QLatin1Char('a'));
    app.mapping().mapLocal().replaceMappings({mapping});

    service.exportRulePack();

    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Could not export rule pack");
    EXPECT_FALSE(dialogs.alerts[0].informativeText.isEmpty());
    EXPECT_TRUE(exportedFiles().isEmpty());
    EXPECT_FALSE(app.navigation().rulePackShareSession());
}

} // namespace
