#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "App/ServiceWiring.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrevo"));
    QApplication::setOrganizationName(QStringLiteral("Ostrevo"));
    // Quitting goes through the application's orderly shutdown, not straight out of the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    auto services = std::make_unique<AppServices>();
    installPlatformServices(services->helperTool());
    OstrevoApp ostrevo(std::move(services));
    ostrevo.launch();

    // Files handed over by the desktop arrive as arguments.
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (QFileInfo(argument).isFile()) {
            files << argument;
        }
    }
    if (!files.isEmpty()) {
        ostrevo.openFiles(files);
    }
    return app.exec();
}
