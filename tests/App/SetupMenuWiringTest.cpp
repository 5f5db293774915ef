#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/Views/DesktopCertificateSetupGuideView.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"

#include "TestSupport.h"

#include <QMenuBar>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

TEST(SetupMenuWiring, SetupComesBeforeToolsAndOpensTheMacGuideBoundToItsFlag) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    SetupMenuCoordinator& coordinator = app.services().certificates().setupMenu();
    QStringList titles;
    for (QAction* menu : app.window()->menuBar()->actions()) {
        titles.append(menu->text());
    }
    ASSERT_TRUE(titles.contains("Setup"));
    ASSERT_TRUE(titles.contains("Tools"));
    EXPECT_EQ(titles.indexOf("Setup") + 1, titles.indexOf("Tools"));

    QAction* install = app.menuAction("Setup", QString::fromUtf8("Install Certificate on this Mac\u2026"));
    ASSERT_NE(install, nullptr);
    install->trigger();
    ContentView* content = app.window()->contentView();
    const auto macGuide = [content] {
        return qobject_cast<DesktopCertificateSetupGuideView*>(content->presentedSheet("desktopCertificateGuide"));
    };
    ASSERT_NE(macGuide(), nullptr);
    DesktopCertificateSetupGuideView* guide = macGuide();
    install->trigger();
    EXPECT_EQ(macGuide(), guide) << "an open guide stays as it is";

    // What the guide's install did to the computer's trust reaches those that show the CA's progress.
    int trustChanges = 0;
    QObject::connect(&coordinator.caTrustEvents(), &CaTrustEvents::trustChanged, [&] { ++trustChanges; });
    emit guide->model()->caTrustChanged();
    EXPECT_EQ(trustChanges, 1);

    guide->reject();
    EXPECT_FALSE(coordinator.isShowingDesktopCertificateGuide()) << "closing the sheet clears its flag";
    waitForBackgroundWork();
    EXPECT_TRUE(waitUntil([&] { return macGuide() == nullptr; }));
}

} // namespace
