#include "SystemProxy/ProxyToolOutput.h"

#include <gtest/gtest.h>

namespace {

// What a service's proxy is read as: this is what the snapshot keeps and later puts back.
TEST(ProxyToolOutput, NetworksetupListingIsReadIntoTheSettingKept) {
    struct Case {
        const char* output;
        bool enabled;
        const char* server;
        const char* port;
    };
    const Case cases[] = {
        {"Enabled: Yes\nServer: proxy.corp.example\nPort: 3128\nAuthenticated Proxy Enabled: 0\n", true,
         "proxy.corp.example", "3128"},
        {"Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n", false, "", "0"},
        // Only the line whose key is "Enabled" itself turns the proxy on.
        {"Authenticated Proxy Enabled: Yes\nEnabled: No\nServer: a\nPort: 1\n", false, "a", "1"},
        {"Enabled: yes\nServer: a\nPort: 1\n", false, "a", "1"},
        // The value runs from the first colon, so an IPv6 server keeps its own colons.
        {"Enabled: Yes\nServer: ::1\nPort: 8080\n", true, "::1", "8080"},
        {"  Enabled :  Yes  \n\tServer\t:\tlocal.test\t\nPort:9090", true, "local.test", "9090"},
        // The first line with a key wins.
        {"Enabled: Yes\nServer: first\nServer: second\nPort: 1\n", true, "first", "1"},
        {"", false, "", ""},
        {"networksetup: ** Error: unknown service\n", false, "", ""},
    };
    for (const Case& c : cases) {
        const ServiceProxySetting setting =
            ProxyToolOutput::parseNetworksetupProxy(QString::fromUtf8(c.output));
        EXPECT_EQ(setting.enabled, c.enabled) << c.output;
        EXPECT_EQ(setting.server, QString::fromUtf8(c.server)) << c.output;
        EXPECT_EQ(setting.port, QString::fromUtf8(c.port)) << c.output;
    }
}

TEST(ProxyToolOutput, ScutilStringValuesNeedAKeyWithAValue) {
    struct Case {
        const char* output;
        const char* key;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {"  HTTPProxy : 127.0.0.1\n", "HTTPProxy", QString("127.0.0.1")},
        {"  HTTPSProxy : 127.0.0.1\n", "HTTPProxy", std::nullopt},
        {"  HTTPProxy : \n", "HTTPProxy", std::nullopt},
        {"  HTTPProxy : [::1]:8080\n", "HTTPProxy", QString("[::1]:8080")},
        {"<dictionary> {\n}\n", "HTTPProxy", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyToolOutput::scutilStringValue(QString::fromUtf8(c.output), QString::fromUtf8(c.key)),
                  c.value)
            << c.output;
    }
}

} // namespace
