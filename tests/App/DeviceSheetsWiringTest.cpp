#include "App/OstrevoApp.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/Views/AndroidPhysicalDeviceSetupGuideView.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"
#include "Certificates/Views/IOSPhysicalDeviceSetupGuideView.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"

#include "TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Each sheet follows its coordinator flag both ways: set opens it, closing it clears the flag.
TEST(DeviceSheetsWiring, IPhoneAndroidAndCustomCertificateSheetsFollowTheirFlags) {
    SetupMenuCoordinator& c = SetupMenuCoordinator::shared();
    OstrevoApp app;
    ContentView* content = app.window()->contentView();
    struct Sheet {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> flag;
        std::function<QDialog*()> view;
    };
    const std::vector<Sheet> sheets = {
        {"iPhone", [&](bool on) { c.setShowingIOSPhysicalDeviceGuide(on); },
         [&] { return c.isShowingIOSPhysicalDeviceGuide(); }, [&] { return (QDialog*)content->iosDeviceGuide(); }},
        {"Android", [&](bool on) { c.setShowingAndroidPhysicalDeviceGuide(on); },
         [&] { return c.isShowingAndroidPhysicalDeviceGuide(); },
         [&] { return (QDialog*)content->androidDeviceGuide(); }},
        {"custom certificates", [&](bool on) { c.setShowingCustomCertificatesManager(on); },
         [&] { return c.isShowingCustomCertificatesManager(); },
         [&] { return (QDialog*)content->customCertificatesManager(); }},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.set(false);
        EXPECT_EQ(sheet.view(), nullptr);
        sheet.set(true);
        ASSERT_NE(sheet.view(), nullptr);
        EXPECT_TRUE(sheet.view()->isVisible());
        sheet.view()->reject();
        EXPECT_FALSE(sheet.flag());
        EXPECT_TRUE(waitUntil([&] { return sheet.view() == nullptr; }));

        sheet.set(true);
        ASSERT_NE(sheet.view(), nullptr);
        sheet.set(false);
        EXPECT_TRUE(waitUntil([&] { return sheet.view() == nullptr; })) << "clearing the flag closes the sheet";
    }
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
