#include "FakeNetwork.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/NetworkServices.h"
#include "SystemProxy/ProxyHelperScript.h"
#include "SystemProxy/ProxyToolOutput.h"
#include "SystemProxy/SystemProxyManager.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

class SystemProxyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        network->services = {{"Thunderbolt Bridge"},
                             {"USB 10/100/1000 LAN"},
                             {"Wi-Fi"},
                             {"Bluetooth PAN", true},
                             {"Thunderbolt Ethernet Slot 1"}};
        setProcessRunner(network);
    }
    void TearDown() override { setProcessRunner(nullptr); }
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
};

QString userGroup(const QString& q) {
    return "( /usr/sbin/networksetup -setwebproxy " + q +
           " 127.0.0.1 9090 && /usr/sbin/networksetup "
           "-setwebproxystate " +
           q + " on && /usr/sbin/networksetup -setsecurewebproxy " + q +
           " 127.0.0.1 9090 && /usr/sbin/networksetup -setsecurewebproxystate " + q + " on )";
}

} // namespace

TEST_F(SystemProxyCommands, EnableCoversEveryEnabledServiceByRank) {
    const QStringList order = {"'Wi-Fi'", "'Thunderbolt Ethernet Slot 1'", "'USB 10/100/1000 LAN'",
                               "'Thunderbolt Bridge'"};
    QStringList groups;
    for (const QString& q : order) {
        groups << userGroup(q);
    }
    EXPECT_EQ(NetworkServices::userEnableScript("127.0.0.1", "9090", "Wi-Fi"), groups.join("; "));

    QString root = NetworkServices::rootEnableScript("127.0.0.1", "9090", "Wi-Fi");
    ASSERT_TRUE(root.startsWith(
        "OS_UID=$(stat -f '%u' /dev/console 2>/dev/null || echo 0); OS_LCTL=\"\"; for _l in "
        "/usr/bin/launchctl "
        "/bin/launchctl; do [ -x \"$_l\" ] && OS_LCTL=\"$_l\" && break; done; [ -z \"$OS_LCTL\" ] && command "
        "-v "
        "launchctl >/dev/null 2>&1 && OS_LCTL=$(command -v launchctl); echo \"OstrevoHelper: "
        "console_uid=${OS_UID} launchctl=${OS_LCTL:-missing}\" 1>&2; os_ns() { if [ \"${OS_UID}\" != \"0\" ] "
        "&& [ -n \"${OS_LCTL}\" ]; then \"${OS_LCTL}\" asuser \"${OS_UID}\" /usr/sbin/networksetup \"$@\"; "
        "else /usr/sbin/networksetup \"$@\"; fi; }; ( os_ns -setwebproxy 'Wi-Fi' 127.0.0.1 9090 && os_ns "
        "-setwebproxystate 'Wi-Fi' on && os_ns -setsecurewebproxy 'Wi-Fi' 127.0.0.1 9090 && os_ns "
        "-setsecurewebproxystate 'Wi-Fi' on ); ( os_ns -setwebproxy 'Thunderbolt Ethernet Slot 1' "));
    EXPECT_EQ(root.count("; ( os_ns"), 4) << "one after the preamble, three between groups";

    EXPECT_TRUE(NetworkServices::disableScript("Wi-Fi").startsWith(
        "( /usr/sbin/networksetup -setwebproxystate 'Wi-Fi' off && /usr/sbin/networksetup "
        "-setsecurewebproxystate 'Wi-Fi' off && /usr/sbin/networksetup -setautoproxystate 'Wi-Fi' off && "
        "/usr/sbin/networksetup -setproxyautodiscovery 'Wi-Fi' off ); ( /usr/sbin/networksetup "
        "-setwebproxystate 'Thunderbolt Ethernet Slot 1' off"));
}

TEST_F(SystemProxyCommands, AnApostropheIsQuotedForTheShellAndPassedUnchangedToTheTool) {
    network->services = {{"Bob's LAN"}};
    EXPECT_EQ(NetworkServices::userEnableScript("127.0.0.1", "9090", "Wi-Fi"),
              userGroup(R"('Bob'\''s LAN')"));
    network->takeCalls();
    ProxyCommands::run(ProxyCommandPlan::enable("127.0.0.1", "9090", {"Bob's LAN"}));
    EXPECT_EQ(network->takeChanges(),
              (QList<QStringList>{{"-setwebproxy", "Bob's LAN", "127.0.0.1", "9090"},
                                  {"-setwebproxystate", "Bob's LAN", "on"},
                                  {"-setsecurewebproxy", "Bob's LAN", "127.0.0.1", "9090"},
                                  {"-setsecurewebproxystate", "Bob's LAN", "on"}}));
}

TEST_F(SystemProxyCommands, WithNoServiceListedThePrimaryAloneIsTargeted) {
    network->toolPresent = false;
    EXPECT_EQ(NetworkServices::userEnableScript("127.0.0.1", "9090", "  *Home Wi-Fi\t"),
              userGroup("'Home Wi-Fi'"));
}

TEST_F(SystemProxyCommands, RunningAPlanHasTheShellsMeaning) {
    // A failing step ends its group; the next group still runs; the status is the last group's.
    network->services = {{"Wi-Fi"}, {"Ethernet"}};
    network->failingVerbs = {"-setwebproxystate"};
    const PlanRunResult failed =
        ProxyCommands::run(ProxyCommandPlan::enable("127.0.0.1", "9090", {"Wi-Fi", "Ethernet"}));
    EXPECT_EQ(network->takeChanges(), (QList<QStringList>{{"-setwebproxy", "Wi-Fi", "127.0.0.1", "9090"},
                                                          {"-setwebproxystate", "Wi-Fi", "on"},
                                                          {"-setwebproxy", "Ethernet", "127.0.0.1", "9090"},
                                                          {"-setwebproxystate", "Ethernet", "on"}}));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "** Error: -setwebproxystate failed\n** Error: -setwebproxystate failed");

    network->failingVerbs.clear();
    network->toolPresent = false;
    const PlanRunResult missing = ProxyCommands::run(ProxyCommandPlan::disable({"Wi-Fi"}));
    EXPECT_EQ(missing.status, 127) << "the shell's status for a command it cannot find";
    EXPECT_EQ(missing.output, "No such file or directory");
}

TEST(SystemProxyParsing, ScutilValuesAreReadPerLineAndComparedExactly) {
    const QString on =
        "<dictionary> {\n  ExceptionsList : <array> {\n    0 : *.local\n  }\n  HTTPEnable : 1\n"
        "  HTTPPort : 9090\n  HTTPProxy : 127.0.0.1\n  HTTPSEnable : 1\n  HTTPSPort : 9090\n"
        "  HTTPSProxy : 127.0.0.1\n}\n";
    struct Case {
        QString from, to;
        bool matches;
    };
    const QList<Case> cases = {
        {"", "", true},
        {"HTTPPort : 9090", "HTTPPort : 09090", true},
        {"HTTPProxy : 127.0.0.1", "HTTPProxy : 127.0.0.1  \t", true},
        {"HTTPSPort : 9090\n", "", false},
        {"HTTPSPort : 9090", "HTTPSPort : 90901", false},
        {"HTTPProxy : 127.0.0.1", "HTTPProxy : 127.0.0.10", false},
        {"HTTPSProxy : 127.0.0.1", "HTTPSProxy : 127.0.0.1.example", false},
        {"HTTPEnable : 1", "HTTPEnable : 0", false},
        {"HTTPEnable : 1", "HTTPEnable : 1x", false},
        {"HTTPSProxy : 127.0.0.1", "HTTPSProxy : LOCALHOST", false},
    };
    for (const Case& c : cases) {
        QString output = on;
        if (!c.from.isEmpty()) {
            output.replace(c.from, c.to);
        }
        EXPECT_EQ(ProxyToolOutput::scutilProxyMatches(output, "127.0.0.1", "9090"), c.matches)
            << c.to.toStdString();
    }
    EXPECT_EQ(ProxyToolOutput::scutilIntValue("  HTTPPort:9090\n", "HTTPPort"), 9090);
    EXPECT_EQ(ProxyToolOutput::scutilIntValue("XHTTPPort : 1\n", "HTTPPort"), std::nullopt);
    EXPECT_EQ(ProxyToolOutput::scutilIntValue("HTTPPort : 99999999999999999999\n", "HTTPPort"),
              std::nullopt);
}

TEST(SystemProxyParsing, NetworksetupAnswersAreComparedExactly) {
    const QList<QPair<QString, bool>> cases = {
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 9090\nAuthenticated Proxy Enabled: 0\n", true},
        {"Enabled: No\nServer: 127.0.0.1\nPort: 9090\n", false},
        {"Enabled: Yes\nServer: 127.0.0.10\nPort: 9090\n", false},
        {"Enabled: Yes\nServer: 127.0.0.1\nPort: 90901\n", false},
        {"Enabled: Yes\nServer: 10.0.0.1\nPort: 3128\n", false},
        {"Enabled: Yes\nPort: 9090\n", false},
        {"", false},
    };
    for (const auto& [output, matches] : cases) {
        EXPECT_EQ(ProxyToolOutput::networksetupProxyMatches(output, "127.0.0.1", "9090"), matches)
            << output.toStdString();
    }
}

TEST(SystemProxyParsing, OutputsThatLookSuccessful) {
    const QList<QPair<QString, bool>> cases = {
        {"", true},
        {"OstrevoHelper: console_uid=501 launchctl=/bin/launchctl", true},
        {"  \nXPC: Connection error", false},
        {"FAILED TO RUN COMMAND", false},
        {"** Error: The parameters were not valid.", false},
        {"Error: Unable to commit changes", false},
        {"\n** Error: bash exited with status 4", false},
        {"You are not authorized to do that", false},
        {"an error happened", true},
    };
    for (const auto& [output, ok] : cases) {
        EXPECT_EQ(ProxyToolOutput::looksSuccessful(output), ok) << output.toStdString();
    }
}

TEST(SystemProxyParsing, IfconfigAddressLinesWithTabsParse) {
    const QList<QPair<QString, std::optional<QString>>> cases = {
        {"en0: flags=8863<UP>\n\tinet6 fe80::1 prefixlen 64\n\tinet 192.168.1.20 netmask 0xffffff00\n",
         QString("192.168.1.20")},
        {"\tinet 127.0.0.1 netmask 0xff000000\n\tinet 10.1.2.3 netmask 0xff000000\n", QString("10.1.2.3")},
        {"  inet nodots netmask 0\n  inet 172.16.0.9 netmask 0\n", QString("172.16.0.9")},
        {"ifconfig: interface en0 does not exist\n", std::nullopt},
    };
    for (const auto& [output, address] : cases) {
        EXPECT_EQ(ProxyToolOutput::addressFromIfconfig(output), address) << output.toStdString();
    }
}

TEST(SystemProxyParsing, ServiceNamesAndRanks) {
    EXPECT_EQ(NetworkServices::normalizeServiceName(" \t**Wi-Fi "), "*Wi-Fi");
    EXPECT_EQ(NetworkServices::serviceRank("Thunderbolt Ethernet Slot 1"), 1);
    EXPECT_EQ(NetworkServices::serviceRank("iPhone USB"), 2);
    EXPECT_EQ(NetworkServices::serviceRank("AirPort"), 0);
    EXPECT_EQ(NetworkServices::serviceRank("VPN"), 5);
    EXPECT_EQ(NetworkServices::serviceRank("Thunderbolt Bridge"), 9);
}

TEST(SystemProxyHelperScript, WrittenOnceExactlyAndNeverRewritten) {
    const auto path = ProxyHelperScript::path();
    ASSERT_TRUE(path);
    QFile::remove(*path);
    ProxyHelperScript::create();
    const QByteArray text = readFile(*path);
    EXPECT_EQ(text.count('\n'), 17);
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_TRUE(text.startsWith("#!/bin/bash\n# Quenloft Helper Script\n"));
    EXPECT_TRUE(text.endsWith("    networksetup -setsecurewebproxystate \"$INTERFACE\" off\nfi"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(*path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    writeFile(*path, "mine");
    ProxyHelperScript::create();
    EXPECT_EQ(readFile(*path), "mine");
}
