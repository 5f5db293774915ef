// Stop and Start again in one process, as the toolbar does: each start must serve on the same port, whatever
// the run before it left behind.
#include "ostrevo_core.h"

#include "TestSupport.h"
#include "api/CApiText.h"
#include "api/ProcessEngine.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <cstdlib>
#include <string>

using namespace ostrevo::test;

namespace {

std::uint16_t portFreeNow() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST(CApiLifecycle, EveryStartAfterAStopServesOnTheSamePort) {
    const auto dir = makeTempDir("capi-lifecycle");
    const std::uint16_t port = portFreeNow();
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ::setenv("OSTREVO_PORT", std::to_string(port).c_str(), 1);
    ostrevo::core::replaceProcessEngine();
    ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
    ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);

    OriginServer origin;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        ASSERT_EQ(ostrevo_start(), OSTREVO_OK);
        EXPECT_EQ(take(ostrevo_get_start_error()), "<null>");
        EXPECT_EQ(ostrevo_get_port(), port);
        // A keep-alive client still connected when Stop comes: what it leaves must not hold the next start.
        ProxyClient client(port);
        const auto r = client.request("GET", origin.base() + "/hello");
        EXPECT_EQ(r.status, 200) << r.error;
        EXPECT_EQ(r.body, "hello world");
        ASSERT_EQ(ostrevo_stop(), OSTREVO_OK);
        EXPECT_ANY_THROW(ProxyClient{port}) << "nothing listens once stopped";
    }
    ::setenv("OSTREVO_PORT", "0", 1);
    ostrevo::core::replaceProcessEngine();
    std::filesystem::remove_all(dir);
}

} // namespace
