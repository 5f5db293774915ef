#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/Views/DesktopCertificateSetupGuideView.h"

#include "Platform/BackgroundPool.h"
#include "Certificates/Views/EaseInOut.h"

#include "CrossFadeTestSupport.h"
#include "FakeProcessRunner.h"
#include "FinishAnimations.h"
#include "TestCertificates.h"
#include "TextContrast.h"

#include "Certificates/KeychainTrustStore.h"
#include "FakeFileDialogs.h"
#include "Platform/FileDialogs.h"
#include "Platform/Workspace.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QVariantAnimation>

#include "Widgets/ReadableColor.h"

#include <gtest/gtest.h>

#include <memory>

using Status = DesktopCertificateGuideModel::Status;

namespace {

// A status word in its colour's hue, in the shade that reads as body text on the sheet.
bool readsInHueOf(const QLabel& status, const QColor& hue, const QWidget& sheet) {
    const QColor shown = status.palette().color(QPalette::WindowText);
    return std::abs(shown.hslHue() - hue.hslHue()) <= 3 &&
           ReadableColor::contrast(shown, sheet.palette().color(QPalette::Window)) >= 4.5;
}

class RecordingWorkspace : public Platform::Workspace {
public:
    std::optional<QString> applicationPath(const QString& bundleIdentifier) const override {
        asked.append("bundle " + bundleIdentifier);
        return bundlePath;
    }
    bool exists(const QString& path) const override {
        asked.append("exists " + path);
        return existing.contains(path);
    }
    void openApplication(const QString& path) override { opened.append(path); }

    std::optional<QString> bundlePath;
    QStringList existing;
    mutable QStringList asked;
    QStringList opened;
};

// What the tool saw of the temporary PEM while it ran.
struct SeenFile {
    QString path;
    QByteArray contents;
    QFileDevice::Permissions folderPermissions;
};

class DesktopCertificateGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        model = std::make_unique<DesktopCertificateGuideModel>(
            [this] { return ca; }, std::make_shared<KeychainTrustStore>(workspace), dialogs);
    }
    void TearDown() override {
        waitForBackgroundWork();
        model.reset();
        setProcessRunner(nullptr);
    }

    // find-certificate answers with the given keychain output; add-trusted-cert with its status.
    void script(const QString& keychain, int installStatus = 0) {
        runner->setAnswer([this, keychain, installStatus](const QStringList& args) {
            if (args.value(0) == "add-trusted-cert") {
                QFile file(args.last());
                file.open(QIODevice::ReadOnly);
                QMutexLocker lock(&seenMutex);
                seen.push_back(
                    {args.last(), file.readAll(), QFileInfo(QFileInfo(args.last()).path()).permissions()});
                return installStatus == 0 ? FakeProcessRunner::ok()
                                          : FakeProcessRunner::failed(installStatus);
            }
            return FakeProcessRunner::ok(keychain);
        });
    }

    bool settled(Status status) {
        return waitUntil([&] { return model->state().status == status; });
    }

    static QStringList findArguments() {
        return {"find-certificate",
                "-c",
                "Quenloft CA",
                "-a",
                "-p",
                QDir::homePath() + "/Library/Keychains/login.keychain-db"};
    }

    std::shared_ptr<FakeProcessRunner> runner;
    FakeFileDialogs dialogs;
    RecordingWorkspace workspace;
    std::optional<QString> ca;
    std::unique_ptr<DesktopCertificateGuideModel> model;
    QMutex seenMutex;
    std::vector<SeenFile> seen;
};

struct StateTexts {
    Status status;
    QString text;
    QString shownStatus;
    std::optional<QString> hint;
    QString primary;
    bool enabled;
};

TEST_F(DesktopCertificateGuideTest, EveryStateDerivesItsTexts) {
    // Reached through the model's own operations below; here the derivation table on its own.
    const StateTexts table[] = {
        {Status::needsAction, "Not installed", "Not installed", std::nullopt, "Install & Trust", true},
        {Status::needsAction, "Start proxy first", "Start proxy first", std::nullopt, "Install & Trust",
         true},
        {Status::failed, "Install failed", "Install failed",
         "Try manual setup if automatic install is blocked.", "Install & Trust", true},
        {Status::ready,
         {},
         "Installed & Trusted",
         "You're all set. Start capturing HTTPS traffic.",
         "Installed",
         false},
        {Status::installing,
         {},
         "Installing...",
         "macOS may ask for password/admin permission.",
         "Installing...",
         false},
    };
    const QString current = makeTestCaPem("Quenloft CA");
    ca = current;
    // needsAction "Not installed"
    script(QString());
    model->refreshInstallState();
    ASSERT_TRUE(waitUntil([&] { return runner->runs().size() == 1; }));
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    auto check = [&](const StateTexts& row) {
        SCOPED_TRACE(row.shownStatus.toStdString());
        EXPECT_EQ(model->state().status, row.status);
        EXPECT_EQ(model->statusText(), row.shownStatus);
        EXPECT_EQ(model->hint(), row.hint);
        EXPECT_EQ(model->primaryTitle(), row.primary);
        EXPECT_EQ(model->primaryEnabled(), row.enabled);
    };
    check(table[0]);

    ca.reset();
    model->installAndTrust();
    check(table[1]);

    ca = current;
    script(QString(), 2);
    model->installAndTrust();
    ASSERT_TRUE(settled(Status::failed));
    check(table[2]);

    script(current);
    model->refreshInstallState();
    ASSERT_TRUE(settled(Status::ready));
    check(table[3]);

    QSemaphore release;
    runner->setAnswer([&](const QStringList&) {
        release.acquire();
        return FakeProcessRunner::failed();
    });
    DesktopCertificateGuideModel other([&] { return ca; }, std::make_shared<KeychainTrustStore>(workspace),
                                   dialogs);
    other.installAndTrust();
    EXPECT_EQ(other.state().status, Status::installing);
    EXPECT_EQ(other.statusText(), "Installing...");
    EXPECT_EQ(other.primaryTitle(), "Installing...");
    EXPECT_FALSE(other.primaryEnabled());
    release.release(4);
    waitForBackgroundWork();
}

// The rules under the title and over the buttons are the faint ones every sheet draws, not black lines.
TEST_F(DesktopCertificateGuideTest, DrawsAFaintRuleUnderItsTitle) {
    ca = makeTestCaPem("Quenloft CA");
    script(QString(), 1);
    auto* viewModel = new DesktopCertificateGuideModel([this] { return ca; },
                                                   std::make_shared<KeychainTrustStore>(workspace), dialogs);
    DesktopCertificateSetupGuideView sheet(viewModel);
    sheet.show();
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    const QList<double> rules = TextContrast::horizontalRules(&sheet);
    ASSERT_FALSE(rules.isEmpty());
    for (const double rule : rules) {
        EXPECT_GT(rule, 1.0) << "drawn";
        EXPECT_LT(rule, 1.6) << "a faint rule, not a dark line";
    }
}

// The check runs on a worker: meanwhile the sheet says it is checking, not "Not installed", and offers no
// install; the answer then takes its place.
TEST_F(DesktopCertificateGuideTest, WhileTheCheckRunsTheSheetSaysSo) {
    ca = makeTestCaPem("Quenloft CA");
    QSemaphore answer;
    runner->setAnswer([&](const QStringList&) {
        answer.acquire();
        return FakeProcessRunner::ok(QString());
    });
    auto* viewModel = new DesktopCertificateGuideModel([this] { return ca; },
                                                   std::make_shared<KeychainTrustStore>(workspace), dialogs);
    DesktopCertificateSetupGuideView sheet(viewModel);
    sheet.show();
    auto* status = sheet.findChild<QLabel*>("statusText");
    auto* hint = sheet.findChild<QLabel*>("hintText");
    auto* primary = sheet.findChild<QPushButton*>("primaryButton");
    EXPECT_EQ(status->text(), "Checking...");
    EXPECT_EQ(status->palette().color(QPalette::WindowText).rgb(), sheet.palette().color(QPalette::WindowText).rgb())
        << "the neutral secondary colour";
    EXPECT_FALSE(hint->isVisibleTo(&sheet));
    EXPECT_EQ(primary->text(), "Install && Trust");
    EXPECT_FALSE(primary->isEnabled()) << "nothing to install before the answer";
    EXPECT_EQ(sheet.findChild<QVariantAnimation*>("statusTransition"), nullptr)
        << "the sheet opens on it, without fading from a text never shown";

    answer.release();
    ASSERT_TRUE(waitUntil([&] { return viewModel->state().status == Status::needsAction; }));
    EXPECT_EQ(status->text(), "Not installed");
    EXPECT_TRUE(primary->isEnabled());
}

TEST_F(DesktopCertificateGuideTest, KeychainCheckMatchesTheCurrentCaOffTheMainThread) {
    const QString current = makeTestCaPem("Quenloft CA");
    const QString older = makeTestCaPem("Quenloft CA");
    ca = current;

    script(older);
    model->refreshInstallState();
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model->state().status, Status::needsAction) << "an older CA of the same name is not ours";
    EXPECT_EQ(model->statusText(), "Not installed");

    script(older + current);
    model->refreshInstallState();
    ASSERT_TRUE(settled(Status::ready));

    runner->setAnswer([](const QStringList&) { return FakeProcessRunner::failed(44); });
    model->refreshInstallState();
    ASSERT_TRUE(settled(Status::needsAction));

    for (const auto& run : runner->runs()) {
        EXPECT_EQ(run.path, "/usr/bin/security");
        EXPECT_EQ(run.arguments, findArguments());
        EXPECT_NE(run.thread, QCoreApplication::instance()->thread()) << "never on the main thread";
        EXPECT_GT(run.timeLimitMs, 0);
    }
}

TEST_F(DesktopCertificateGuideTest, InstallTrustsATemporaryPemInAPrivateFolderAndRemovesIt) {
    const QString current = makeTestCaPem("Quenloft CA");
    ca = current;
    script(current);
    model->installAndTrust();
    ASSERT_TRUE(settled(Status::ready));

    const auto runs = runner->runs();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(seen.size(), 1u);
    const QString file = seen.at(0).path;
    EXPECT_EQ(runs.at(0).arguments,
              (QStringList{"add-trusted-cert", "-d", "-r", "trustRoot", "-k",
                           QDir::homePath() + "/Library/Keychains/login.keychain-db", file}));
    EXPECT_EQ(runs.at(1).arguments, findArguments()) << "checked again after the install";
    EXPECT_NE(runs.at(0).thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(
        QRegularExpression("^quenloft-ca-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pem$")
            .match(QFileInfo(file).fileName())
            .hasMatch())
        << file.toStdString();
    EXPECT_EQ(seen.at(0).contents, current.toUtf8());
    EXPECT_EQ(seen.at(0).folderPermissions &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                   QFileDevice::ExeOther | QFileDevice::ExeGroup | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(file));

    // Trusted, yet the keychain answers with something else: not installed.
    DesktopCertificateGuideModel second([&] { return ca; }, std::make_shared<KeychainTrustStore>(workspace),
                                    dialogs);
    script(QString());
    second.installAndTrust();
    ASSERT_TRUE(waitUntil([&] { return second.state().status == Status::needsAction; }));
    EXPECT_EQ(second.statusText(), "Not installed");
}

TEST_F(DesktopCertificateGuideTest, FailedInstallOpensTheManualCardAndKeepsItOpen) {
    ca = makeTestCaPem("Quenloft CA");
    script(QString(), 1);
    model->installAndTrust();
    ASSERT_TRUE(settled(Status::failed));
    EXPECT_EQ(model->statusText(), "Install failed");
    EXPECT_TRUE(model->showManualHelp());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(seen.at(0).path)) << "removed after a failure too";
    EXPECT_EQ(runner->runs().size(), 1u) << "no check after a failed install";

    model->installAndTrust();
    // The second attempt reaches the tool off the main thread; its failure keeps the card open.
    ASSERT_TRUE(waitUntil([&] { return runner->runs().size() == 2u; }));
    ASSERT_TRUE(settled(Status::failed));
    EXPECT_TRUE(model->showManualHelp());

    // Without a usable temporary folder nothing reaches the tool.
    DesktopCertificateGuideModel blocked([&] { return ca; }, std::make_shared<KeychainTrustStore>(workspace),
                                     dialogs);
    blocked.setTemporaryRoot("/nonexistent-ostrevo-tmp/none");
    blocked.installAndTrust();
    const bool reached = waitUntil([&] { return blocked.state().status == Status::failed; });
    ASSERT_TRUE(reached);
    EXPECT_EQ(blocked.statusText(), "Failed to prepare certificate");
    EXPECT_FALSE(blocked.showManualHelp());
    EXPECT_EQ(runner->runs().size(), 2u);
}

TEST_F(DesktopCertificateGuideTest, PemExportWritesTheTextOrSaysWhyItCouldNot) {
    model->exportPEMFile();
    EXPECT_TRUE(dialogs.savePanels.isEmpty()) << "no CA: nothing happens";

    ca = makeTestCaPem("Quenloft CA");
    TempFolder folder;
    dialogs.saveAnswer = folder.filePath("ca.pem");
    model->exportPEMFile();
    ASSERT_EQ(dialogs.savePanels.size(), 1);
    EXPECT_EQ(dialogs.savePanels.at(0).proposedFileName, "quenloft-ca.pem");
    EXPECT_TRUE(dialogs.savePanels.at(0).canCreateDirectories);
    EXPECT_EQ(readFile(folder.filePath("ca.pem")), ca->toUtf8());
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    dialogs.saveAnswer = std::nullopt;
    model->exportPEMFile();
    EXPECT_TRUE(dialogs.alerts.isEmpty()) << "cancelling does nothing";

    dialogs.saveAnswer = folder.filePath("no-such-folder/ca.pem");
    model->exportPEMFile();
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.at(0).messageText, "Failed to Save Certificate");
    EXPECT_TRUE(dialogs.alerts.at(0).informativeText.startsWith("Error: "));
    EXPECT_GT(dialogs.alerts.at(0).informativeText.size(), 7);
}

TEST_F(DesktopCertificateGuideTest, KeychainAccessByBundleThenByTheTwoPaths) {
    model->openKeychainAccess();
    EXPECT_EQ(workspace.asked, (QStringList{"bundle com.apple.keychainaccess",
                                            "exists /System/Applications/Utilities/Keychain Access.app",
                                            "exists /Applications/Utilities/Keychain Access.app"}));
    EXPECT_TRUE(workspace.opened.isEmpty());

    workspace.existing = {"/Applications/Utilities/Keychain Access.app"};
    model->openKeychainAccess();
    EXPECT_EQ(workspace.opened, QStringList{"/Applications/Utilities/Keychain Access.app"});

    workspace.bundlePath = "/Found/Keychain Access.app";
    model->openKeychainAccess();
    EXPECT_EQ(workspace.opened.last(), "/Found/Keychain Access.app");
}

TEST_F(DesktopCertificateGuideTest, SheetShowsTheStateAndTheManualCard) {
    ca = makeTestCaPem("Quenloft CA");
    script(QString(), 1);
    auto* viewModel = new DesktopCertificateGuideModel([this] { return ca; },
                                                   std::make_shared<KeychainTrustStore>(workspace), dialogs);
    DesktopCertificateSetupGuideView sheet(viewModel);
    EXPECT_GE(sheet.minimumWidth(), 520);
    sheet.show();
    EXPECT_TRUE(waitUntil([&] { return !runner->runs().empty(); })) << "each showing checks the keychain";
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    auto* status = sheet.findChild<QLabel*>("statusText");
    auto* hint = sheet.findChild<QLabel*>("hintText");
    auto* primary = sheet.findChild<QPushButton*>("primaryButton");
    auto* toggle = sheet.findChild<QPushButton*>("manualToggle");
    // The button row follows what the sheet shows, with the frame's margin and no empty band between.
    const int shownBottom = toggle->mapTo(&sheet, QPoint(0, toggle->height())).y();
    const int rowTop = sheet.primaryButton()->mapTo(&sheet, QPoint()).y();
    EXPECT_LE(rowTop - shownBottom, SheetFrame::margin + 1 + 16 + 4);
    auto* card = sheet.findChild<QWidget*>("manualCard");
    EXPECT_EQ(status->text(), "Not installed");
    EXPECT_TRUE(readsInHueOf(*status, QColor(255, 149, 0), sheet));
    EXPECT_FALSE(hint->isVisibleTo(&sheet));
    EXPECT_EQ(primary->text(), "Install && Trust") << "shown as one ampersand, not a mnemonic";
    EXPECT_EQ(toggle->text(), "Having trouble? Use manual setup");
    EXPECT_TRUE(toggle->font().underline());
    EXPECT_FALSE(card->isVisibleTo(&sheet));

    primary->click();
    ASSERT_TRUE(waitUntil([&] { return status->text() == "Install failed"; }));
    EXPECT_TRUE(readsInHueOf(*status, QColor(255, 59, 48), sheet));
    EXPECT_EQ(hint->text(), "Try manual setup if automatic install is blocked.");
    EXPECT_TRUE(card->isVisibleTo(&sheet));
    EXPECT_EQ(toggle->text(), "Hide manual setup");
    EXPECT_FALSE(toggle->font().underline());
    toggle->click();
    finishAnimations(&sheet);
    EXPECT_FALSE(card->isVisibleTo(&sheet));

    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "Return is Done";
}

TEST_F(DesktopCertificateGuideTest, StatusCrossFadesAndTheManualCardSlidesFromItsTopEdge) {
    script(QString(), 1);
    auto* viewModel = new DesktopCertificateGuideModel(
        [this] { return ca; }, std::make_shared<KeychainTrustStore>(workspace), dialogs); // no CA yet
    DesktopCertificateSetupGuideView sheet(viewModel);
    sheet.show();
    EXPECT_TRUE(waitUntil([&] { return !runner->runs().empty(); }));
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
    finishAnimations(&sheet);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet.findChild<QVariantAnimation*>("statusTransition"), nullptr)
        << "the check found what the sheet already showed";

    auto* status = sheet.findChild<QLabel*>("statusText");
    auto* block = sheet.findChild<QWidget*>("statusBlock");
    sheet.findChild<QPushButton*>("primaryButton")->click();
    auto* statusTransition = sheet.findChild<QVariantAnimation*>("statusTransition");
    ASSERT_NE(statusTransition, nullptr);
    EXPECT_EQ(statusTransition->duration(), 200);
    EXPECT_EQ(statusTransition->easingCurve(), easeInOutCurve());
    EXPECT_EQ(status->text(), "Start proxy first") << "the new text is in place, fading in";
    auto* outgoing = sheet.findChild<QLabel*>("outgoingStatus");
    ASSERT_NE(outgoing, nullptr);
    EXPECT_FALSE(outgoing->pixmap().isNull()) << "the old status, fading out over it";
    statusTransition->setCurrentTime(100);
    auto* fading = qobject_cast<QGraphicsOpacityEffect*>(block->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    EXPECT_GT(fading->opacity(), 0.0);
    EXPECT_LT(fading->opacity(), 1.0);
    finishAnimations(&sheet);
    EXPECT_EQ(block->graphicsEffect(), nullptr) << "idle, the status shows fully and plainly";
    EXPECT_EQ(sheet.findChild<QLabel*>("outgoingStatus"), nullptr);
    EXPECT_TRUE(readsInHueOf(*status, QColor(255, 149, 0), sheet));

    auto* toggle = sheet.findChild<QPushButton*>("manualToggle");
    auto* card = sheet.findChild<QWidget*>("manualCard");
    toggle->click();
    auto* cardTransition = sheet.findChild<QVariantAnimation*>("manualCardTransition");
    ASSERT_NE(cardTransition, nullptr);
    EXPECT_EQ(cardTransition->duration(), 200);
    EXPECT_EQ(cardTransition->easingCurve(), easeInOutCurve());
    EXPECT_TRUE(card->isVisibleTo(&sheet));
    cardTransition->setCurrentTime(100);
    EXPECT_LT(card->y(), 0) << "still coming down from above its place";
    EXPECT_GT(card->y(), -card->height());
    auto* cardOpacity = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    ASSERT_NE(cardOpacity, nullptr);
    EXPECT_NEAR(cardOpacity->opacity(), 0.5, 0.01) << "the curve is symmetric about its middle";
    finishAnimations(&sheet);
    EXPECT_EQ(card->y(), 0);
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    EXPECT_TRUE(card->isVisibleTo(&sheet));

    toggle->click();
    EXPECT_TRUE(card->isVisibleTo(&sheet)) << "leaves the same way it came";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cardTransition = sheet.findChild<QVariantAnimation*>("manualCardTransition");
    ASSERT_NE(cardTransition, nullptr);
    cardTransition->setCurrentTime(150);
    EXPECT_LT(card->y(), 0);
    finishAnimations(&sheet);
    EXPECT_FALSE(card->isVisibleTo(&sheet));
    EXPECT_TRUE(noAnimationRunning(&sheet));
}

// A fading layer lies over the widget: its old look, going out over the new one.
bool fadesOver(const QWidget& sheet, const QWidget* widget) {
    for (const QLabel* layer : sheet.findChildren<QLabel*>(QStringLiteral("crossFadeLayer"))) {
        if (layer->parentWidget() == widget->parentWidget() && layer->geometry().intersects(widget->geometry())) {
            return true;
        }
    }
    return false;
}

// The primary button and the manual-setup toggle cross-fade to their new look over 0.2 s on the platform's
// ease-in-out curve, each time their state changes; idle, nothing is laid over them.
TEST_F(DesktopCertificateGuideTest, PrimaryButtonAndManualToggleCrossFadeToTheirNewLook) {
    ca = makeTestCaPem("Quenloft CA");
    QSemaphore installAnswer;
    runner->setAnswer([&](const QStringList& args) {
        if (args.value(0) == "add-trusted-cert") {
            installAnswer.acquire();
            return FakeProcessRunner::failed(1);
        }
        return FakeProcessRunner::ok(QString());
    });
    auto* viewModel = new DesktopCertificateGuideModel([this] { return ca; },
                                                   std::make_shared<KeychainTrustStore>(workspace), dialogs);
    DesktopCertificateSetupGuideView sheet(viewModel);
    sheet.resize(600, 480);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return viewModel->state().status == Status::needsAction; }));
    finishAnimations(&sheet);
    finishCrossFades(&sheet);
    ASSERT_EQ(crossFadeLayerCount(&sheet), 0);
    auto* primary = sheet.findChild<QPushButton*>("primaryButton");
    auto* toggle = sheet.findChild<QPushButton*>("manualToggle");

    struct Step {
        const char* what;
        std::function<void()> act;
        QList<const QWidget*> fading;
        QString primaryText;
        bool primaryEnabled;
        QString toggleText;
    };
    const QList<Step> steps = {
        {"install starts", [&] { primary->click(); }, {primary}, "Installing...", false,
         "Having trouble? Use manual setup"},
        {"install fails and opens the manual card",
         [&] {
             installAnswer.release();
             ASSERT_TRUE(waitUntil([&] { return viewModel->state().status == Status::failed; }));
         },
         {primary, toggle}, "Install && Trust", true, "Hide manual setup"},
        {"manual card hidden", [&] { toggle->click(); }, {toggle}, "Install && Trust", true,
         "Having trouble? Use manual setup"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(runningCrossFadeDurations(&sheet), QList<int>(step.fading.size(), 200)) << step.what;
        EXPECT_TRUE(crossFadesUseEaseInOut(&sheet)) << step.what;
        for (const QWidget* widget : {static_cast<const QWidget*>(primary), static_cast<const QWidget*>(toggle)}) {
            EXPECT_EQ(fadesOver(sheet, widget), step.fading.contains(widget))
                << step.what << ": " << widget->objectName().toStdString();
        }
        EXPECT_EQ(primary->text(), step.primaryText) << step.what << ": the new look is in place under the fade";
        finishAnimations(&sheet);
        finishCrossFades(&sheet);
        EXPECT_EQ(crossFadeLayerCount(&sheet), 0) << step.what;
        EXPECT_EQ(primary->text(), step.primaryText) << step.what;
        EXPECT_EQ(primary->isEnabled(), step.primaryEnabled) << step.what;
        EXPECT_EQ(toggle->text(), step.toggleText) << step.what;
        EXPECT_EQ(toggle->font().underline(), step.toggleText.startsWith("Having")) << step.what;
    }
}

} // namespace
