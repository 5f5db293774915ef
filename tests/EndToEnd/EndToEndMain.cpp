#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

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
    return RUN_ALL_TESTS();
}
