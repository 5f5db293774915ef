#include "Certificates/CustomCertificateStore.h"
#include "Certificates/Views/CustomCertificateRow.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"

#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "FakeProcessRunner.h"
#include "RealChooserDriver.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include "Certificates/KeychainTrustStore.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class CustomCertificatesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = std::make_shared<FakeProcessRunner>();
        runner->setAnswer([](const QStringList&) { return FakeProcessRunner::ok(); });
        setProcessRunner(runner);
        dialogs.alertAnswer = 0; // the first button unless a test says otherwise
        store = std::make_unique<CustomCertificateStore>(
            files.filePath("store"), std::make_shared<KeychainTrustStore>(stillWorkspace()));
        view = std::make_unique<CustomCertificatesManagerView>(*store, dialogs);
        view->show();
        pem = makeTestCaPem("Team Root");
        writeFile(files.filePath("team.pem"), pem.toUtf8());
        writeFile(files.filePath("team.der"), derOfPem(pem));
        writeFile(files.filePath("junk.cer"), "not a certificate");
    }
    void TearDown() override {
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        view.reset();
        setProcessRunner(nullptr);
    }
    QList<CustomCertificateRow*> rows() const { return view->findChildren<CustomCertificateRow*>(); }
    bool emptyShown() const { return view->findChild<QStackedWidget*>()->currentIndex() == 0; }
    QString importAll() {
        dialogs.openAnswer = {files.filePath("team.pem"), files.filePath("team.der"), files.filePath("junk.cer")};
        view->presentImportPanel();
        EXPECT_TRUE(waitUntil([&] { return !view->statusText().isEmpty(); }));
        return view->statusText();
    }

    std::shared_ptr<FakeProcessRunner> runner;
    FakeFileDialogs dialogs;
    QTemporaryDir files;
    std::unique_ptr<CustomCertificateStore> store;
    std::unique_ptr<CustomCertificatesManagerView> view;
    QString pem;
};

} // namespace

TEST_F(CustomCertificatesViewTest, EmptyStateShowsItsLineWhole) {
    view->resize(view->minimumSize());
    QCoreApplication::processEvents();
    ASSERT_TRUE(emptyShown());
    auto* text = view->findChild<QLabel*>("emptyText");
    ASSERT_TRUE(text->isVisible());
    EXPECT_FALSE(text->wordWrap()) << "one line, never broken after \"No custom\"";
    EXPECT_GE(text->contentsRect().width(), text->fontMetrics().horizontalAdvance(text->text()));
    EXPECT_GE(text->contentsRect().height(), text->fontMetrics().height());
}

TEST_F(CustomCertificatesViewTest, ImportAsksBeforeTrustingAndCountsEverything) {
    EXPECT_GE(view->minimumWidth(), 700);
    EXPECT_EQ(view->findChild<QPushButton*>("importButton")->text().replace("&&", "&"),
              QString::fromUtf8("Add & Trust Certificates\u2026"));
    EXPECT_TRUE(emptyShown());
    EXPECT_EQ(view->findChild<QLabel*>("emptyText")->text(), "No custom certificates added yet.");

    EXPECT_EQ(importAll(), "Imported 1, trusted 1, duplicates 1, failed 1.");
    ASSERT_EQ(dialogs.openPanels.size(), 1);
    EXPECT_EQ(dialogs.openPanels[0].allowedFileTypes, (QStringList{"pem", "cer", "crt", "der"}));
    EXPECT_TRUE(dialogs.openPanels[0].allowsMultipleSelection);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{"Trust as Root", "Keep Untrusted"}));
    const QString fingerprint = store->certificates()[0].fingerprintSHA256;
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("Subject: /CN=Team Root"))
        << dialogs.alerts[0].informativeText.toStdString();
    EXPECT_TRUE(dialogs.alerts[0].informativeText.contains("SHA-256: " + fingerprint));

    ASSERT_EQ(rows().size(), 1);
    EXPECT_FALSE(emptyShown());
    EXPECT_EQ(rows()[0]->badge()->toolTip(), "Trusted in Keychain");
    EXPECT_EQ(rows()[0]->findChild<QLabel*>("shortFingerprint")->text(),
              fingerprint.left(16) + "..." + fingerprint.right(8));
    EXPECT_EQ(rows()[0]->copyButton()->toolTip(), "Copy fingerprint");
    rows()[0]->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), fingerprint);
    EXPECT_EQ(view->statusText(), "Fingerprint copied.");

    // Choosing the same files again trusts nothing and asks nothing.
    const auto runsBefore = runner->runs().size();
    EXPECT_EQ(importAll(), "Imported 0, trusted 0, duplicates 2, failed 1.");
    EXPECT_EQ(runner->runs().size(), runsBefore);
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

TEST_F(CustomCertificatesViewTest, KeepingUntrustedRunsNoToolAndRemovalEmptiesTheList) {
    dialogs.alertAnswer = 1;
    EXPECT_EQ(importAll(), "Imported 1, trusted 0, duplicates 1, failed 1.");
    EXPECT_TRUE(runner->runs().empty());
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0]->badge()->toolTip(), "Not trusted yet");

    // A cancelled panel leaves the status alone.
    dialogs.openAnswer = {};
    view->presentImportPanel();
    EXPECT_EQ(view->statusText(), "Imported 1, trusted 0, duplicates 1, failed 1.");

    rows()[0]->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->statusText() == "Certificate removed."; }));
    EXPECT_TRUE(waitUntil([&] { return emptyShown(); }));
    EXPECT_TRUE(runner->runs().empty()) << "an untrusted record has no trust to take back";
}

TEST_F(CustomCertificatesViewTest, TheSheetShowsItIsBusyWhileTheKeychainToolRuns) {
    auto release = std::make_shared<QSemaphore>();
    runner->setAnswer([release](const QStringList&) {
        release->acquire();
        return FakeProcessRunner::ok();
    });
    auto* busy = view->findChild<QLabel*>("busyLabel");
    auto* importButton = view->findChild<QPushButton*>("importButton");
    EXPECT_FALSE(busy->isVisible());
    dialogs.openAnswer = {files.filePath("team.pem")};
    view->presentImportPanel();
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(importButton->isEnabled());
    EXPECT_TRUE(view->statusText().isEmpty());
    release->release();
    ASSERT_TRUE(waitUntil([&] { return !view->statusText().isEmpty(); }));
    EXPECT_EQ(view->statusText(), "Imported 1, trusted 1, duplicates 0, failed 0.");
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(importButton->isEnabled());
}

// Opened as the app opens it, a sheet over the main window: its chooser and its question take the user's
// keys.
TEST_F(CustomCertificatesViewTest, TheSheetsChooserAndQuestionTakeTheUsersKeys) {
    QWidget mainWindow;
    mainWindow.resize(900, 700);
    Platform::WidgetFileDialogs panels{Platform::UserDefaults::standard()};
    panels.setParentWindow(&mainWindow);
    mainWindow.show();
    auto* sheet = new CustomCertificatesManagerView(*store, panels, &mainWindow);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    sheet->findChild<QPushButton*>("importButton")->click();

    QFileDialog* chooser = RealChooser::shown<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    RealChooser::choose(chooser, files.filePath("team.pem"));
    ASSERT_TRUE(waitUntil([] { return RealChooser::shown<QMessageBox>() != nullptr; }));
    QMessageBox* question = RealChooser::shown<QMessageBox>();
    EXPECT_EQ(question->text(), "Trust These Certificates as Root?");
    RealChooser::pressReturn(question);
    EXPECT_TRUE(waitUntil([&] {
        return sheet->statusText() == "Imported 1, trusted 1, duplicates 0, failed 0.";
    })) << sheet->statusText().toStdString();
    sheet->close();
}

TEST(CustomCertificateRowText, ShortFingerprintOverlapsForShortTexts) {
    EXPECT_EQ(CustomCertificateRow::shortFingerprint(QString(64, 'a').replace(0, 1, "b")),
              "b" + QString(15, 'a') + "..." + QString(8, 'a'));
    EXPECT_EQ(CustomCertificateRow::shortFingerprint("0123456789abcdefghij"), "0123456789abcdef...cdefghij");
}
