// The real panels: where they open and what they remember.

#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"
#include "RealChooserDriver.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

namespace {

// A home of the test's own, so Documents is whatever the test makes it.
class OwnHome {
public:
    OwnHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(".config")));
    }
    ~OwnHome() {
        qputenv("HOME", oldHome_);
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString path() const { return QDir(home_.path()).absolutePath(); }

private:
    TempFolder home_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
};

QString shownFolder() {
    QFileDialog* panel = RealChooser::shown<QFileDialog>();
    return panel ? QDir(panel->directory()).absolutePath() : QStringLiteral("<no panel>");
}

} // namespace

// Never the process's working folder (the source tree after `make run`): the last folder used, else
// Documents, else home.
TEST(RealFileDialogs, PanelsOpenInTheLastFolderUsedElseDocumentsElseHome) {
    Platform::UserDefaults::standard().clearAll();
    OwnHome home;
    Platform::WidgetFileDialogs dialogs{Platform::UserDefaults::standard()};

    std::optional<QString> saved;
    bool answered = false;
    Platform::SavePanelOptions save;
    save.proposedFileName = QStringLiteral("session.har");
    dialogs.runSavePanel(save, [&](std::optional<QString> path) {
        saved = path;
        answered = true;
    });
    EXPECT_EQ(shownFolder(), home.path()) << "no Documents folder: home";
    RealChooser::shown<QFileDialog>()->reject();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(saved);

    ASSERT_TRUE(QDir(home.path()).mkpath("Documents/exports"));
    const QString exports = home.path() + "/Documents/exports";
    answered = false;
    dialogs.runSavePanel(save, [&](std::optional<QString> path) {
        saved = path;
        answered = true;
    });
    EXPECT_EQ(shownFolder(), home.path() + "/Documents");
    RealChooser::choose(RealChooser::shown<QFileDialog>(), exports + "/mine.har");
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_EQ(saved, exports + "/mine.har");

    // The next panel, of either kind, opens where the last file went.
    QStringList opened;
    dialogs.runOpenPanel({}, [&](QStringList paths) { opened = paths; });
    EXPECT_EQ(shownFolder(), exports);
    RealChooser::shown<QFileDialog>()->reject();

    // A remembered folder that is gone falls back again.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    dialogs.runOpenPanel({}, [&](QStringList paths) { opened = paths; });
    EXPECT_EQ(shownFolder(), home.path() + "/Documents");
    RealChooser::shown<QFileDialog>()->reject();
    EXPECT_TRUE(opened.isEmpty());
}
