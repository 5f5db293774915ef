// The collections table's export actions through the panel, alert, process and reveal seams: what is
// asked, what is written, and the texts of every alert.
#include "ApiClient/ImportExport/PostmanExportFlow.h"
#include "ApiClient/ImportExport/FileManagerReveal.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "FakePlatform.h"
#include "Platform/FileDialogs.h"
#include "Platform/ProcessRunner.h"

#include "ApiClientTestSupport.h"

#include "FakeFileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

class ZipRunner : public ProcessRunner {
public:
    explicit ZipRunner(int status) : status_(status) {}
    ProcessResult run(const QString& path, const QStringList& arguments, int) override {
        calls.append(QStringList{path} + arguments);
        ProcessResult result;
        result.launched = true;
        result.status = status_;
        return result;
    }
    QList<QStringList> calls;

private:
    int status_;
};

PostmanRequestDraft request(const QString& folder, const QString& name) {
    PostmanRequestDraft d;
    d.name = name;
    d.method = "GET";
    d.url = "https://a.test/" + name;
    d.folderHost = folder;
    return d;
}

class PostmanExportFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileManagerReveal::setRevealHandler([this](const QString& path) { revealed.append(path); });
    }
    void TearDown() override {
        FileManagerReveal::setRevealHandler(nullptr);
        setProcessRunner(nullptr);
    }

    QStringList alertTexts() const {
        QStringList out;
        for (const auto& a : dialogs.alerts)
            out << a.messageText + " | " + a.informativeText + " | " + a.buttons.join(",");
        return out;
    }

    QTemporaryDir dir;
    EnvironmentManager store{dir.filePath("store"), testSettings()};
    FakeFileDialogs dialogs;
    QStringList revealed;
    const QList<PostmanGroup> groups = {{" Shop ", {request("shop", "a")}},
                                        {"other", {request("other", "b")}},
                                        {"SHOP", {request("SHOP", "c")}}};
};

TEST_F(PostmanExportFlowTest, CollectionExportAsksBesideTheCollectionAndRevealsTheFolder) {
    dialogs.saveAnswers.push_back(dir.filePath("Orders <beta>.json"));
    dialogs.alertAnswers.push_back(0); // Open Folder
    PostmanExportFlow::exportCollectionPackage(dialogs, QString(" Shop "), groups, store);

    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "Shop.json");
    EXPECT_EQ(dialogs.savePanels[0].allowedFileTypes, QStringList{"json"});
    EXPECT_TRUE(dialogs.savePanels[0].canCreateDirectories);
    const QString folder = dir.filePath("Orders -beta--postman-export");
    EXPECT_EQ(alertTexts(),
              QStringList{"Postman export package created | " + folder + " | Open Folder,Create ZIP,Done"});
    EXPECT_EQ(revealed, QStringList{folder});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Orders <beta>.json")));

    QFile collection(folder + "/Orders -beta-.postman_collection.json");
    ASSERT_TRUE(collection.open(QIODevice::ReadOnly));
    const auto doc = nlohmann::json::parse(collection.readAll().toStdString());
    EXPECT_EQ(doc["info"]["name"], "Orders <beta>");
    // Both groups of the same key, none of the other.
    ASSERT_EQ(doc["item"].size(), 2u);
    EXPECT_EQ(doc["item"][0]["item"][0]["name"], "c");
    EXPECT_EQ(doc["item"][1]["item"][0]["name"], "a");
}

TEST_F(PostmanExportFlowTest, NothingToExportOrCancelledDoesNothing) {
    PostmanExportFlow::exportAllCollections(dialogs, {}, store);
    PostmanExportFlow::exportCollectionPackage(dialogs, std::nullopt, groups, store);
    PostmanExportFlow::exportCollectionPackage(dialogs, QString("missing"), groups, store);
    EXPECT_TRUE(dialogs.savePanels.empty());
    PostmanExportFlow::exportAllCollections(dialogs, groups, store); // cancelled panel
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "sample-collections.json");
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"store"});
}

TEST_F(PostmanExportFlowTest, ZipFailureAndSuccessAlerts) {
    auto failing = std::make_shared<ZipRunner>(1);
    setProcessRunner(failing);
    dialogs.saveAnswers.push_back(dir.filePath(" .json"));
    dialogs.alertAnswers.push_back(1); // Create ZIP
    PostmanExportFlow::exportAllCollections(dialogs, groups, store);
    const QString folder = dir.filePath("request-export-postman-export");
    EXPECT_EQ(alertTexts(),
              (QStringList{"Postman export package created | " + folder + " | Open Folder,Create ZIP,Done",
                           "ZIP creation failed | The zip command failed with status 1. | OK"}));
    EXPECT_TRUE(dialogs.alerts[1].critical);
    EXPECT_EQ(failing->calls.size(), 1);

    dialogs.alerts.clear();
    setProcessRunner(std::make_shared<ZipRunner>(0));
    dialogs.alertAnswers = {1, 0}; // Create ZIP, then Open ZIP Folder
    PostmanExportFlow::showPostmanExportResult(dialogs, folder);
    EXPECT_EQ(alertTexts(),
              (QStringList{"Postman export package created | " + folder + " | Open Folder,Create ZIP,Done",
                           "ZIP created | " + folder + ".zip | Open ZIP Folder,Done"}));
    EXPECT_EQ(revealed, QStringList{folder + ".zip"});

    // Done does nothing further.
    dialogs.alerts.clear();
    dialogs.alertAnswers = {2};
    PostmanExportFlow::showPostmanExportResult(dialogs, folder);
    EXPECT_EQ(dialogs.alerts.size(), 1u);
}

TEST_F(PostmanExportFlowTest, WriteFailureShowsExportFailed) {
    QFile blocker(dir.filePath("x-postman-export"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.saveAnswers.push_back(dir.filePath("x.json"));
    PostmanExportFlow::exportAllCollections(dialogs, groups, store);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Export failed");
    EXPECT_FALSE(dialogs.alerts[0].informativeText.isEmpty());
    EXPECT_TRUE(dialogs.alerts[0].critical);
}

TEST_F(PostmanExportFlowTest, RevealAsksTheFileManagerWithTheWholePathAsOneItem) {
    FileManagerReveal::setRevealHandler(nullptr);
    auto runner = std::make_shared<ZipRunner>(0);
    setProcessRunner(runner);
    FileManagerReveal::reveal("/tmp/a,b c/x-postman-export");
    ASSERT_EQ(runner->calls.size(), 1);
    EXPECT_EQ(runner->calls[0],
              (QStringList{"/usr/bin/dbus-send", "--session", "--print-reply",
                           "--dest=org.freedesktop.FileManager1", "--type=method_call",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                           "array:string:file:///tmp/a%2Cb%20c/x-postman-export", "string:"}));
}

} // namespace
