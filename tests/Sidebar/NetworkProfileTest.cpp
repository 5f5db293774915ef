#include "Sidebar/NetworkProfile.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(NetworkProfiles, PresetsAndTheirNames) {
    EXPECT_EQ(throttleName(350, 2), std::optional<QString>("3G"));
    EXPECT_EQ(throttleName(350, 3), std::optional<QString>("Custom"));
    EXPECT_EQ(throttleName(0, 100), std::optional<QString>("100% Loss"));
    EXPECT_EQ(throttleName(0, 0), std::nullopt);
    EXPECT_EQ(networkProfileFromRawValue("WiFi"), NetworkProfile::wifi);
    EXPECT_EQ(networkProfileFromRawValue("wifi"), std::nullopt);
    QStringList titles;
    for (NetworkProfile profile : allNetworkProfiles()) {
        titles << networkProfileRawValue(profile);
    }
    EXPECT_EQ(titles, (QStringList{"WiFi", "LTE", "3G", "Edge", "Very Slow WiFi", "100% Loss"}));
}

} // namespace
