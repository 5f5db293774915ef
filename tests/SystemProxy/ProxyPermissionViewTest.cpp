#include "SystemProxy/Views/ProxyPermissionView.h"
#include "FakeNetwork.h"
#include "FakePlatform.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/MacSystemProxyService.h"
#include "SystemProxy/SystemProxyManager.h"

#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A helper whose wait holds until the test lets it go.
class GatedHelper : public FakeHelper {
public:
    QSemaphore gate;
    bool gated = false;
    int loginItemsOpened = 0;
    void waitUntilHelperRunnable(int) override {
        if (gated) {
            gate.acquire();
        }
    }
    void openSystemSettingsLoginItems() override { ++loginItemsOpened; }
};

class ProxyPermission : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(SystemProxyManager::restoreFilePath());
        network->services = {{"Wi-Fi"}};
        setProcessRunner(network);
    }
    void TearDown() override {
        waitForBackgroundWork();
        setProcessRunner(nullptr);
        QFile::remove(SystemProxyManager::restoreFilePath());
    }
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    GatedHelper helper;
    ProxyManager proxy{Platform::Scheduler::standard()};
    SystemProxyManager manager{proxy, helper, std::make_shared<MacSystemProxyService>(&helper),
                               Platform::Scheduler::standard(), testSettings()};
};

} // namespace

TEST_F(ProxyPermission, EachFailureShowsItsGuidance) {
    struct Case {
        bool installed, reachable;
        QStringList failingVerbs;
        QString error;
        int loginItems;
    };
    const QList<Case> cases = {
        {false, false, {}, ProxyPermissionView::notInstalledText, 1},
        {true, false, {}, ProxyPermissionView::notAnsweringText, 1},
        {true, true, {"-setwebproxy"}, "Failed to enable proxy: ", 0},
    };
    for (const Case& c : cases) {
        helper.installed = c.installed;
        helper.reachable = c.reachable;
        helper.reply = "XPC: Connection error: refused";
        helper.loginItemsOpened = 0;
        network->failingVerbs = c.failingVerbs;
        ProxyPermissionView view(manager, helper);
        view.show();
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_FALSE(view.enableButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !view.isRequesting(); }));
        EXPECT_TRUE(view.errorMessage().startsWith(c.error)) << view.errorMessage().toStdString();
        EXPECT_EQ(helper.loginItemsOpened, c.loginItems);
        EXPECT_TRUE(view.isVisible());
        EXPECT_TRUE(view.enableButton()->isEnabled());
        QFile::remove(SystemProxyManager::restoreFilePath());
    }
}

TEST_F(ProxyPermission, SuccessClosesTheSheet) {
    helper.installed = helper.reachable = true;
    helper.reply = "XPC: Connection error: refused"; // the fallback does it
    ProxyPermissionView view(manager, helper);
    view.show();
    view.enableButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isVisible(); }));
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_TRUE(network->find("Wi-Fi")->web.on);
}

TEST_F(ProxyPermission, CancelStopsTheFlow) {
    helper.installed = helper.reachable = true;
    helper.gated = true;
    ProxyPermissionView view(manager, helper);
    view.show();
    view.enableButton()->click();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    network->takeCalls();
    helper.gate.release();
    ASSERT_TRUE(waitUntil([&] { return !view.isRequesting(); }));
    EXPECT_TRUE(network->takeChanges().isEmpty()) << "nothing is enabled after Cancel";
    EXPECT_TRUE(helper.requests.isEmpty());
}
