#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"
#include "Certificates/Views/PhysicalDeviceGuideView.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Mapping/Views/MapRemoteView.h"
#include "Navigation/NavigationManager.h"

#include "TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Each sheet follows its flag both ways: set opens it, closing it clears the flag, and setting it again
// opens a sheet again.
TEST(DeviceSheetsWiring, RegisteredSheetsFollowTheirFlagsAndOpenAgainAfterClosing) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    SetupMenuCoordinator& c = app.services().certificates().setupMenu();
    NavigationManager& navigation = app.services().navigation();
    ContentView* content = app.window()->contentView();
    struct Sheet {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> flag;
        std::function<QDialog*()> view;
    };
    // One view serves both phones: each sheet has to show its own.
    const auto deviceGuide = [&](const char* sheet, PhysicalDeviceGuideModel::Device device) -> QDialog* {
        auto* guide = qobject_cast<PhysicalDeviceGuideView*>(content->presentedSheet(sheet));
        return guide && guide->model()->device() == device ? guide : nullptr;
    };
    const std::vector<Sheet> sheets = {
        {"iPhone", [&](bool on) { c.setShowingIOSPhysicalDeviceGuide(on); },
         [&] { return c.isShowingIOSPhysicalDeviceGuide(); },
         [&] { return deviceGuide("iosDeviceGuide", PhysicalDeviceGuideModel::Device::iPhone); }},
        {"Android", [&](bool on) { c.setShowingAndroidPhysicalDeviceGuide(on); },
         [&] { return c.isShowingAndroidPhysicalDeviceGuide(); },
         [&] { return deviceGuide("androidDeviceGuide", PhysicalDeviceGuideModel::Device::android); }},
        {"custom certificates", [&](bool on) { c.setShowingCustomCertificatesManager(on); },
         [&] { return c.isShowingCustomCertificatesManager(); },
         [&] {
             return qobject_cast<CustomCertificatesManagerView*>(
                 content->presentedSheet("customCertificatesManager"));
         }},
        {"Map Remote", [&](bool on) { navigation.setMapRemotePresented(on); },
         [&] { return navigation.isMapRemotePresented(); },
         [&] { return qobject_cast<MapRemoteView*>(content->presentedSheet("mapRemote")); }},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        // A flag an earlier test of this process left set opens the sheet with the window; clearing it
        // closes that sheet as it closes any other.
        sheet.set(false);
        EXPECT_TRUE(waitUntil([&] { return sheet.view() == nullptr; }));
        sheet.set(true);
        ASSERT_NE(sheet.view(), nullptr);
        EXPECT_TRUE(sheet.view()->isVisible());
        sheet.view()->reject();
        EXPECT_FALSE(sheet.flag());
        EXPECT_TRUE(waitUntil([&] { return sheet.view() == nullptr; }));

        sheet.set(true);
        ASSERT_NE(sheet.view(), nullptr);
        EXPECT_TRUE(sheet.view()->isVisible()) << "a closed sheet opens again";
        sheet.set(false);
        EXPECT_TRUE(waitUntil([&] { return sheet.view() == nullptr; }))
            << "clearing the flag closes the sheet";
    }
    waitForBackgroundWork();
}

} // namespace
