#include "App/AppDelegate.h"
#include "App/AppServices.h"
#include "App/DesktopAppearance.h"
#include "App/OstrevoApp.h"
#include "App/PlatformServices.h"
#include "Platform/SingleInstance.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrevo"));
    QApplication::setOrganizationName(QStringLiteral("Ostrevo"));
    // The name users see in every window title; the one above only names the settings and data folders.
    QApplication::setApplicationDisplayName(QStringLiteral("Quenloft"));
    // Quitting goes through the application's orderly shutdown, not straight out of the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    // Files handed over by the desktop arrive as arguments. Before anything else: a copy that finds another
    // running hands them over and ends without touching the desktop's proxy or the data folder.
    const QStringList files = Platform::SingleInstance::filesFromArguments(QApplication::arguments().mid(1));
    Platform::SingleInstance instance;
    switch (instance.claim(files)) {
    case Platform::SingleInstance::Claim::running:
        break;
    case Platform::SingleInstance::Claim::handedOver:
        return 0;
    case Platform::SingleInstance::Claim::noAnswer:
        std::fputs("Quenloft is already running but did not answer. Try again in a moment.\n", stderr);
        return 1;
    }

    OstrevoApp ostrevo(std::make_unique<AppServices>(PlatformServices::forThisMachine()));
    // Qt hands some dark desktops a light palette: the desktop's own preference decides.
    followDesktopAppearance(&ostrevo);
    // A relaunch starts the new copy before this one has ended: it must find no running copy.
    AppDelegate::Launcher launcher = ostrevo.delegate().launcher();
    launcher.start = [&instance, start = launcher.start](const QString& program) {
        instance.release();
        return start(program);
    };
    ostrevo.delegate().setLauncher(launcher);
    QObject::connect(&instance, &Platform::SingleInstance::openRequested, &ostrevo,
                     &OstrevoApp::openFromAnotherLaunch);
    ostrevo.launch();

    if (!files.isEmpty()) {
        ostrevo.openFiles(files);
    }
    return app.exec();
}
