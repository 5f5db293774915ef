#include "Breakpoints/BreakpointBridge.h"
#include "CoreClient/CoreString.h"
#include "CoreClient/FilterPayload.h"
#include "Platform/UserDefaults.h"
#include "TestFonts.h"
#include "ostrevo_core.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The tests share one engine and one settings file when the program runs whole, so each starts as it would
// in a process of its own: no rules or settings left by an earlier one. Each test makes its own bridge.
class FreshStateListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (auto text = takeCoreString(ostrevo_get_all_breakpoint_rules())) {
            for (const BreakpointRule& rule : BreakpointRule::listFromCoreJsonText(*text).value_or(QList<BreakpointRule>{}))
                ostrevo_remove_breakpoint_rule(rule.id.toUtf8().constData());
        }
        ostrevo_set_map_remote_rules("[]");
        ostrevo_set_block_rules("[]");
        ostrevo_set_rewrite_rules("[]");
        ostrevo_set_packet_loss_percent(0);
        ostrevo_set_filter_state(FilterPayload{}.toJsonBytes().constData());
        // The removals are reported on the main thread; an earlier test's list must not land later.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        Platform::UserDefaults::standard().clearAll();
    }
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath("ostrevo-e2e-XXXXXX"));
    if (!dataDir.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary data folder\n");
        return 1;
    }
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    // Ephemeral port on 127.0.0.1 only.
    qputenv("OSTREVO_PORT", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QString fontError;
    if (!useTestFonts(&fontError)) {
        std::fprintf(stderr, "%s\n", qPrintable(fontError));
        return 1;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateListener);
    const int result = RUN_ALL_TESTS();
    endThreadsHoldingTestFonts();
    return result;
}
