#include "TestFonts.h"

#include "Platform/BackgroundPool.h"
#include "Widgets/MonospaceFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>
#include <QThreadPool>

namespace {

const QString testFontFolder = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
const QString sansFamily = QStringLiteral("DejaVu Sans");
const QString monoFamily = QStringLiteral("DejaVu Sans Mono");
// The offscreen platform's own default size, so the layouts the tests check keep their measures.
constexpr int testFontPointSize = 9;

} // namespace

bool useTestFonts(QString* error) {
    for (const char* file :
         {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}) {
        const QString path = testFontFolder + QLatin1String(file);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            if (error) {
                *error = QStringLiteral("Cannot load %1 (fonts-dejavu-core; scripts/install-deps.sh test)")
                             .arg(path);
            }
            return false;
        }
    }
    QFont font(sansFamily, testFontPointSize);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    preferMonospaceFamily(monoFamily);
    return true;
}

void endThreadsHoldingTestFonts() {
    Platform::backgroundPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
}
