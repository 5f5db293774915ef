#include "Certificates/LanHost.h"
#include "Platform/NetworkInterfaces.h"

#include <gtest/gtest.h>

namespace {

using Platform::InterfaceAddress;

InterfaceAddress up(const char* name, const char* address) {
    return {name, address, true, false};
}

struct LanHostTest : ::testing::Test {
    void use(std::vector<InterfaceAddress> list) {
        Platform::setInterfaceList([list] { return list; });
    }
    void TearDown() override { Platform::setInterfaceList({}); }
};

} // namespace

TEST_F(LanHostTest, ThePrimaryAddressSkipsWhatAPhoneCannotReach) {
    const InterfaceAddress loopback{"lo", "127.0.0.1", true, true};
    const InterfaceAddress down{"en1", "192.168.7.7", false, false};
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> list;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"loopback only", {loopback}, std::nullopt},
        {"nothing", {}, std::nullopt},
        // Deliberately not the first listed: a down interface cannot serve the phone.
        {"down before active", {loopback, down, up("en0", "192.168.1.20")}, "192.168.1.20"},
        {"docker before Wi-Fi", {up("docker0", "172.17.0.1"), up("wlan0", "192.168.0.12")}, "192.168.0.12"},
        {"bridges and veths", {up("br-1a2b", "172.18.0.1"), up("virbr0", "192.168.122.1"), up("veth9", "10.0.0.9")},
         std::nullopt},
        {"link-local skipped", {up("en0", "169.254.10.1"), up("en1", "10.0.0.5")}, "10.0.0.5"},
        {"private preferred over public", {up("en0", "203.0.113.8"), up("en1", "10.0.0.5")}, "10.0.0.5"},
        {"public when nothing private", {up("en0", "203.0.113.8")}, "203.0.113.8"},
    };
    for (const Case& c : cases) {
        use(c.list);
        EXPECT_EQ(Platform::primaryAddress(), c.expected) << c.name;
    }
}

TEST_F(LanHostTest, ChooseLanHostKeepsARealHostAndReplacesLocalOnes) {
    use({up("en0", "192.168.1.20")});
    EXPECT_EQ(chooseLanHost(" \n10.0.0.2\n "), "10.0.0.2");
    EXPECT_EQ(chooseLanHost("127.0.0.1"), "192.168.1.20");
    EXPECT_EQ(chooseLanHost("localhost"), "192.168.1.20");
    EXPECT_EQ(chooseLanHost("LOCALHOST"), "LOCALHOST");
    EXPECT_EQ(chooseLanHost(""), "192.168.1.20");
    use({{"lo", "127.0.0.1", true, true}});
    EXPECT_EQ(chooseLanHost(""), "");
    EXPECT_EQ(chooseLanHost(" localhost "), "localhost");
}
