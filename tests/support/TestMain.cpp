#include "FakeCore.h"
#include "TestFonts.h"

#include "Platform/KeptUntilExit.h"
#include "Platform/PlatformTexts.h"
#include "Platform/UserDefaults.h"
#include "Sidebar/PinManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each test starts against a FakeCore in its default state with no pins saved by an earlier test (services
// made by the test would restore them into the core) and nothing kept from an earlier test's quit, and fails
// if it released anything the core never handed out, or released something twice.
class FakeCoreListener : public ::testing::EmptyTestEventListener {
    // The texts the tests read are the system's own (macOS) ones; a test of the Linux words asks for them.
    void OnTestStart(const ::testing::TestInfo&) override {
        FakeCore::instance().reset();
        // A test that quit the application leaves nothing kept for the next one.
        Platform::KeptUntilExit::releaseAll();
        Platform::UserDefaults::standard().remove(QString::fromLatin1(PinManager::patternsStorageKey));
        Platform::setTextFlavor(Platform::TextFlavor::macOS);
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const std::string& error : FakeCore::instance().takeReleaseErrors()) {
            ADD_FAILURE() << "Core allocation misuse: " << error;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // The app's user defaults and data files must never touch the developer's own, so the data folder is
    // pointed at a fresh one before any app code runs.
    QTemporaryDir dataDir(QDir::temp().filePath("ostrevo-tests-XXXXXX"));
    if (!dataDir.isValid()) {
        fprintf(stderr, "Cannot create a temporary data folder: %s\n", qPrintable(dataDir.errorString()));
        return 1;
    }
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QString fontError;
    if (!useTestFonts(&fontError)) {
        fprintf(stderr, "%s\n", qPrintable(fontError));
        return 1;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FakeCoreListener);
    const int result = RUN_ALL_TESTS();
    endThreadsHoldingTestFonts();
    return result;
}
