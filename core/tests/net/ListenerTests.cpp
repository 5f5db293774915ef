// The listener on the wire: connections waiting in the backlog together are each served.
#include "EngineTestFixture.h"
#include "OriginServer.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

#include <vector>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST_F(EngineTest, ConnectionsThatArriveTogetherAreEachServed) {
    OriginServer origin;
    asio::io_context io;
    // More than the listener takes in one turn, all connected before any request is sent.
    std::vector<tcp::socket> clients;
    for (int i = 0; i < 40; ++i)
        clients.push_back(connectTo(io, engine->port()));
    for (auto& client : clients)
        asio::write(client, asio::buffer("GET " + origin.base() +
                                         "/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string reply = readToEnd(clients[i]);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << "connection " << i << ": " << reply;
        EXPECT_TRUE(reply.ends_with("hello world")) << "connection " << i << ": " << reply;
    }
}
