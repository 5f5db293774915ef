// The listener on the wire: connections waiting in the backlog together are each served, many clients
// connecting at once from several threads are each answered (each with its own body bytes), a client silent
// after connecting is served once it speaks, no other socket shares the port, a stop closes every connection
// still open and gives the port back, and an engine limited to some CPUs runs an I/O thread for each.
#include "EngineTestFixture.h"
#include "OriginServer.h"
#include "RawOrigin.h"

#include "net/Listener.h"

#include <boost/asio.hpp>

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::string closingGet(const std::string& url) {
    return "GET " + url + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

// A listening socket on 127.0.0.1:port that shares it with no one, as another program holding it would.
std::unique_ptr<tcp::acceptor> holdPort(asio::io_context& io, std::uint16_t port, boost::system::error_code& ec) {
    auto holder = std::make_unique<tcp::acceptor>(io);
    holder->open(tcp::v4(), ec);
    if (!ec)
        holder->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        holder->bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (!ec)
        holder->listen(asio::socket_base::max_listen_connections, ec);
    return holder;
}

} // namespace

TEST_F(EngineTest, ConnectionsThatArriveTogetherAreEachServed) {
    OriginServer origin;
    asio::io_context io;
    // More than the listener takes in one turn, all connected before any request is sent.
    std::vector<tcp::socket> clients;
    for (int i = 0; i < 40; ++i)
        clients.push_back(connectTo(io, engine->port()));
    for (auto& client : clients)
        asio::write(client, asio::buffer(closingGet(origin.base() + "/hello")));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string reply = readToEnd(clients[i]);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << "connection " << i << ": " << reply;
        EXPECT_TRUE(reply.ends_with("hello world")) << "connection " << i << ": " << reply;
    }
}

TEST_F(EngineTest, ClientsConnectingFromManyThreadsAtOnceAreEachAnsweredAndRecorded) {
    OriginServer origin;
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::atomic<int> answered{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            asio::io_context io;
            for (int i = 0; i < kEach; ++i) {
                auto client = connectTo(io, engine->port());
                asio::write(client, asio::buffer(closingGet(origin.base() + "/hello")));
                const std::string reply = readToEnd(client);
                if (reply.rfind("HTTP/1.1 200 ", 0) == 0 && reply.ends_with("hello world"))
                    ++answered;
                else if (failures[t].empty())
                    failures[t] = reply;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answered.load(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    waitForSnapshot([this] { return engine->filteredTraffic(); },
                    [&](const nlohmann::json& list) { return list.size() == std::size_t(kThreads * kEach); });
    EXPECT_EQ(snapshot().size(), std::size_t(kThreads * kEach));
}

TEST_F(EngineTest, ConnectionsComingAndGoingAtOnceEachGetTheirOwnBodyBack) {
    // Each connection's body passes through the buffers its thread hands from one connection to the next:
    // sizes around and past a buffer's, sent and echoed by many clients at once, each body its own bytes.
    OriginServer origin;
    const std::vector<std::size_t> sizes{1, 1000, 16 * 1024, 64 * 1024 - 1, 64 * 1024 + 1, 200 * 1024};
    constexpr int kThreads = 6;
    constexpr int kEach = 12;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            asio::io_context io;
            for (int i = 0; i < kEach && failures[t].empty(); ++i) {
                const std::size_t size = sizes[static_cast<std::size_t>(t + i) % sizes.size()];
                std::string body(size, '\0');
                for (std::size_t k = 0; k < size; ++k)
                    body[k] = static_cast<char>('a' + (t * 7 + i * 13 + static_cast<int>(k % 251)) % 26);
                auto client = connectTo(io, engine->port());
                asio::write(client, asio::buffer("POST " + origin.base() + "/echo HTTP/1.1\r\nHost: x\r\n"
                                                 "Connection: close\r\nContent-Length: " +
                                                 std::to_string(size) + "\r\n\r\n" + body));
                const std::string reply = readToEnd(client);
                const auto headEnd = reply.find("\r\n\r\n");
                if (reply.rfind("HTTP/1.1 200 ", 0) != 0 || headEnd == std::string::npos ||
                    reply.substr(headEnd + 4) != body)
                    failures[t] = "request " + std::to_string(i) + " (" + std::to_string(size) +
                                  " bytes): " + reply.substr(0, 200);
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST_F(EngineTest, AStopClosesEveryClientConnectionStillOpen) {
    // Idle kept-alive connections, enough that every I/O thread serves some: after a stop no request on any
    // of them is answered, each client reads the end of its connection.
    OriginServer origin;
    asio::io_context io;
    const std::string get = "GET " + origin.base() + "/hello HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<tcp::socket> clients;
    for (int i = 0; i < 24; ++i) {
        clients.push_back(connectTo(io, engine->port()));
        asio::write(clients.back(), asio::buffer(get));
        std::string pending;
        ASSERT_TRUE(readUntil(clients.back(), pending, "hello world")) << "connection " << i << ": " << pending;
    }
    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        boost::system::error_code ignored;
        asio::write(clients[i], asio::buffer(get), ignored);
        EXPECT_EQ(readToEnd(clients[i]), "") << "connection " << i;
    }
}

TEST_F(EngineTest, AClientSilentForAWhileAfterConnectingIsServedOnceItSpeaks) {
    OriginServer origin;
    asio::io_context io;
    // The listener takes a connection once its first bytes are there, and a silent one after a second: a
    // client that speaks at once and one that waits past that are both answered.
    auto prompt = connectTo(io, engine->port());
    auto slow = connectTo(io, engine->port());
    asio::write(prompt, asio::buffer(closingGet(origin.base() + "/hello")));
    const std::string first = readToEnd(prompt);
    EXPECT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0u) << first;
    EXPECT_TRUE(first.ends_with("hello world")) << first;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    asio::write(slow, asio::buffer(closingGet(origin.base() + "/hello")));
    const std::string second = readToEnd(slow);
    EXPECT_EQ(second.rfind("HTTP/1.1 200 ", 0), 0u) << second;
    EXPECT_TRUE(second.ends_with("hello world")) << second;
}

TEST(ListenerPort, StopGivesThePortBackAndAStartTakesTheSameOneAgain) {
    const auto dir = makeTempDir("listener-port");
    OriginServer origin;
    asio::io_context io;
    // A port free now, given to the engine as the one to listen on.
    std::uint16_t port = 0;
    {
        boost::system::error_code ec;
        auto probe = holdPort(io, 0, ec);
        ASSERT_FALSE(ec) << ec.message();
        port = probe->local_endpoint().port();
    }
    ostrevo::core::EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = port;
    config.dataDir = dir;
    ostrevo::core::Engine engine(config);
    ASSERT_EQ(engine.init(9090), OSTREVO_OK);

    const auto answered = [&] {
        auto client = connectTo(io, port);
        asio::write(client, asio::buffer(closingGet(origin.base() + "/hello")));
        return readToEnd(client).ends_with("hello world");
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(engine.start(), OSTREVO_OK);
        ASSERT_EQ(engine.startError().value_or(""), "") << "round " << round;
        EXPECT_EQ(engine.port(), port);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(answered()) << "round " << round << ", request " << i;
        {
            // While it listens no other socket gets the port, not even one of this user's that asks to share
            // it: no other program takes connections meant for the proxy.
            tcp::acceptor sharer(io);
            boost::system::error_code ec;
            sharer.open(tcp::v4(), ec);
            ASSERT_FALSE(ec) << ec.message();
            const int on = 1;
            ASSERT_EQ(::setsockopt(sharer.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
            sharer.bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
            EXPECT_EQ(ec, asio::error::address_in_use) << "round " << round;
        }
        ASSERT_EQ(engine.stop(), OSTREVO_OK);

        // Stopped, the port is free for a program that will not share it; while that holds it, a start says
        // why it cannot listen, and once it lets go a start takes the port again.
        boost::system::error_code ec;
        auto holder = holdPort(io, port, ec);
        ASSERT_FALSE(ec) << "round " << round << ": " << ec.message();
        ASSERT_EQ(engine.start(), OSTREVO_OK);
        EXPECT_EQ(engine.startError().value_or(""),
                  "Could not listen on port " + std::to_string(port) + ": Address already in use");
        engine.stop();
        holder.reset();
    }
    std::filesystem::remove_all(dir);
}

namespace {

// The engine's threads of one kind now in this process, by the name they give themselves (as ps shows them).
int threadsRunning(std::string_view kind) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kind)
            ++count;
    }
    return count;
}

} // namespace

TEST(EngineThreads, AnEngineLimitedToSomeCpusRunsAThreadForEachAndAnswersOnAllOfThem) {
    // Started as `taskset -c <cpus>` would start it: a thread per CPU it may use (up to four), and the many
    // connections those threads take from the listening socket each answered. Client names are
    // searched for on one thread of their own beside the blocking pool's four.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);
    OriginServer origin;
    for (const std::size_t given : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{6}}) {
        if (given > cpus.size())
            break;
        const int expected = static_cast<int>(std::min<std::size_t>(given, 4));
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < given; ++i)
                CPU_SET(cpus[i], &some);
            ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof some, &some), 0);
            const auto dir = makeTempDir("engine-threads");
            auto engine = startEngine(dir);
            EXPECT_EQ(threadsRunning("ostrevo-io"), expected) << given << " CPUs";
            EXPECT_EQ(threadsRunning("ostrevo-pool"), 4) << given << " CPUs";
            EXPECT_EQ(threadsRunning("ostrevo-names"), 1) << given << " CPUs";
            asio::io_context io;
            for (int i = 0; i < 24; ++i) {
                auto client = connectTo(io, engine->port());
                asio::write(client, asio::buffer(closingGet(origin.base() + "/hello")));
                const std::string reply = readToEnd(client);
                EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << given << " CPUs, connection " << i << ": " << reply;
                EXPECT_TRUE(reply.ends_with("hello world")) << given << " CPUs, connection " << i << ": " << reply;
            }
            engine.reset();
            for (const auto* kind : {"ostrevo-io", "ostrevo-pool", "ostrevo-names"})
                EXPECT_EQ(threadsRunning(kind), 0) << given << " CPUs, " << kind;
            std::filesystem::remove_all(dir);
        }).join();
    }
}

TEST(ListenerSpread, AThreadBusyWhileConnectionsArriveStillGetsItsShare) {
    // Connections that stay open (kept alive, tunnels) arrive together while one I/O thread is busy: the
    // other takes them all from the queue, but hands a share to the busy one, which serves them once free.
    // Left where they were taken, every one of them would stay on one thread while the other idled.
    asio::io_context first(1);
    asio::io_context second(1);
    auto firstWork = asio::make_work_guard(first);
    auto secondWork = asio::make_work_guard(second);
    std::promise<void> release;
    asio::post(second, [done = release.get_future().share()] { done.wait(); });
    std::thread firstThread([&] { first.run(); });
    std::thread secondThread([&] { second.run(); });

    ostrevo::core::Listener listener({&first, &second});
    ASSERT_EQ(listener.open("127.0.0.1", 0), std::nullopt);
    constexpr int kConnections = 40;
    std::mutex mutex;
    std::condition_variable allTaken;
    std::vector<tcp::socket> accepted;
    std::vector<ostrevo::core::Listener::Seat> seats;
    std::map<const void*, int> onContext;
    listener.start([&](tcp::socket socket, tcp::endpoint, ostrevo::core::Listener::Seat seat) {
        const void* context = &asio::query(socket.get_executor(), asio::execution::context);
        std::lock_guard lock(mutex);
        ++onContext[context];
        accepted.push_back(std::move(socket));
        seats.push_back(std::move(seat));
        allTaken.notify_all();
    });

    asio::io_context clientIo;
    std::vector<tcp::socket> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(connectTo(clientIo, listener.port()));
        // Taken from the queue once it has spoken.
        asio::write(clients.back(), asio::buffer("G", 1));
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(allTaken.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return accepted.size() == std::size_t{kConnections}; }))
            << accepted.size() << " of " << kConnections << " taken";
        EXPECT_GE(onContext[&second], kConnections / 4);
        EXPECT_GE(onContext[&first], kConnections / 2);
    }

    release.set_value();
    listener.close();
    {
        std::lock_guard lock(mutex);
        accepted.clear();
        seats.clear();
    }
    firstWork.reset();
    secondWork.reset();
    first.stop();
    second.stop();
    firstThread.join();
    secondThread.join();
}
