#include "FakeCore.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "TrafficFixtures.h"

#include "App/AppServices.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Platform/NetworkInterfaces.h"
#include "Platform/UserDefaults.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/SystemProxyServices.h"
#include "TrafficList/TrafficListView.h"

#include <QMutex>

#include <memory>

namespace {

// A desktop whose proxy setting is managed here, off until enabled; records every enable.
class RecordingDesktopProxy : public SystemProxyService {
public:
    bool isManaged() const override { return true; }
    QStringList listServices() override { return {QStringLiteral("desktop")}; }
    bool checkStatus(const QString&, const QString&, const QString&) override {
        QMutexLocker lock(&mutex_);
        return !enables_.isEmpty();
    }
    SystemProxyResult enable(const QString& host, const QString& port, const QString&) override {
        QMutexLocker lock(&mutex_);
        enables_ << host + QLatin1Char(':') + port;
        return {true, std::nullopt};
    }
    bool verify(const QString&, const QString&) override { return true; }
    bool restore(const QString&) override { return true; }
    QStringList enables() {
        QMutexLocker lock(&mutex_);
        return enables_;
    }

private:
    QMutex mutex_;
    QStringList enables_;
};

} // namespace

// A second copy on a machine where the port is taken (another user's copy holds it): the window says why it
// is not capturing, and the desktop's proxy is not pointed at the port the other program answers on. The
// same launch with the port free switches it, so the fake shows a switch when there is one.
TEST(ProxyStartFailureWindow, ALaunchThatCannotListenSaysWhyAndLeavesTheDesktopProxyAlone) {
    struct Case {
        const char* name;
        const char* startError;
        QStringList enables;
        QString address;
        QString caption;
        QString listCaption; // under the empty list
    };
    const QString host = Platform::primaryAddress().value_or(QStringLiteral("127.0.0.1"));
    const QString inUse = QStringLiteral(
        "Not capturing: port 9090 is in use by another program or by another user on this computer. Quit the "
        "other program, or ask the other user to quit Quenloft, then start capturing again.");
    const Case cases[] = {
        {"port taken",
         "Could not listen on port 9090: Address already in use",
         {},
         "Port 9090 in use",
         inUse,
         inUse},
        {"port free",
         "",
         {"127.0.0.1:9090"},
         host + ":9090",
         {},
         "Set " + host + ":9090 as the HTTP proxy of a browser or device to see its requests here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::UserDefaults::standard().setValue(SystemProxyManager::autoProxyEnabledKey, true);
        auto desktop = std::make_shared<RecordingDesktopProxy>();
        PlatformServices platform = fakePlatform();
        platform.systemProxy = desktop;
        AppServices app(std::move(platform));
        app.initialise();
        PanelRegistry panels;
        registerAreas(app, panels);
        ASSERT_EQ(app.systemProxy().manager().service(), desktop);
        FakeCore::instance().setReply("ostrevo_get_start_error", c.startError);
        ContentView window(app.mainWindowServices(panels));
        app.windowReady();
        window.resize(1200, 800);
        window.show();

        bool done = false;
        app.systemProxy().manager().prepareSystemProxyAtLaunch([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();

        EXPECT_EQ(desktop->enables(), c.enables);
        MainToolbar& toolbar = *window.toolbar();
        EXPECT_EQ(toolbar.addressText(), c.address);
        auto* status = toolbar.findChild<QWidget*>(QStringLiteral("proxyStatusItem"));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->toolTip(), c.caption);
        const QStringList shown = window.trafficListView()->emptyStateTexts();
        EXPECT_EQ(shown.size() > 1 ? shown[1] : QString(), c.listCaption);
        app.proxy().stopProxy();
    }
}
