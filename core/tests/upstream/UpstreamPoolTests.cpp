// The pool's bounds as an origin sees them: an idle connection is closed once the idle time-out passes, and
// an origin has no more idle connections kept open than the bound, however many I/O threads kept them.
#include "RawOrigin.h"
#include "TestSupport.h"
#include "base/Limits.h"
#include "upstream/UpstreamPool.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ostrevo::test;
namespace asio = boost::asio;
namespace core = ostrevo::core;
using tcp = asio::ip::tcp;

namespace {

// Counts the connections whose other end closed them.
class ClosingCounter {
public:
    int closed() const { return closed_.load(); }
    std::uint16_t port() const { return origin_.port(); }

private:
    std::atomic<int> closed_{0};
    RawOrigin origin_{[this](tcp::socket& s) {
        std::string data;
        if (readToClose(s, data))
            ++closed_;
    }};
};

// Ends each connection from its side once told to (a FIN, as an origin's own idle time-out sends), then
// counts those whose other end was closed in turn.
class EndingOrigin {
public:
    int closed() const { return closed_.load(); }
    std::uint16_t port() const { return origin_.port(); }
    void end() { end_ = true; }

private:
    std::atomic<int> closed_{0};
    std::atomic<bool> end_{false};
    RawOrigin origin_{[this](tcp::socket& s) {
        if (!waitUntil([this] { return end_.load(); }))
            return;
        boost::system::error_code ignored;
        s.shutdown(tcp::socket::shutdown_send, ignored);
        std::string data;
        if (readToClose(s, data))
            ++closed_;
    }};
};

// A connection to origin, as the connector leaves it, under key for io's thread.
std::unique_ptr<core::Upstream> connectionOn(asio::io_context& io, std::uint16_t port) {
    auto up = std::make_unique<core::Upstream>();
    up->tcp = std::make_unique<core::Upstream::TcpStream>(io);
    up->tcp->socket().connect({asio::ip::make_address("127.0.0.1"), port});
    up->key = core::UpstreamPool::key(io.get_executor(), "http", "127.0.0.1", port, std::nullopt);
    return up;
}

// Runs each context on a thread of its own until stopped.
class Running {
public:
    explicit Running(std::vector<asio::io_context*> contexts) : contexts_(std::move(contexts)) {
        for (auto* io : contexts_)
            threads_.emplace_back([io] {
                auto guard = asio::make_work_guard(*io);
                io->run();
            });
    }
    ~Running() { stop(); }
    void stop() {
        for (auto* io : contexts_)
            io->stop();
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
    }

private:
    std::vector<asio::io_context*> contexts_;
    std::vector<std::thread> threads_;
};

TEST(UpstreamPool, IdleConnectionIsClosedAfterTheIdleTimeout) {
    ClosingCounter origin;
    asio::io_context io;
    core::UpstreamPool pool(std::chrono::milliseconds(50));
    pool.give(connectionOn(io, origin.port()));
    Running running({&io});
    EXPECT_TRUE(waitUntil([&] { return origin.closed() == 1; })) << "an idle connection was kept open";
}

// A connection handed out and shelved again (a client connection per request to the same origin) keeps its
// idle watch: the last shelving still closes it once the time-out passes.
TEST(UpstreamPool, AConnectionShelvedAgainIsClosedAfterTheIdleTimeout) {
    ClosingCounter origin;
    asio::io_context io;
    core::UpstreamPool pool(std::chrono::milliseconds(50));
    const auto key = core::UpstreamPool::key(io.get_executor(), "http", "127.0.0.1", origin.port(), {});
    pool.give(connectionOn(io, origin.port()));
    for (int shelving = 2; shelving <= 4; ++shelving) {
        auto up = pool.take(key);
        ASSERT_TRUE(up) << "shelving " << shelving;
        pool.give(std::move(up));
    }
    Running running({&io});
    EXPECT_TRUE(waitUntil([&] { return origin.closed() == 1; })) << "an idle connection was kept open";
    running.stop();
    EXPECT_FALSE(pool.take(key));
}

// Two pools on one thread, one whose connections end soon and one whose connections outlive the test, given
// and taken back in turn: each connection is closed at its own idle end, whatever the thread waited for when
// it was shelved, and those whose end is still to come stay open and are handed out.
TEST(UpstreamPool, EachIdleConnectionIsClosedAtItsOwnIdleEnd) {
    enum class Step { soonGivesNew, laterGivesNew, soonTakesBack, laterGivesTaken };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int closed;       // by the pool ending soon
        std::size_t kept; // by the pool ending later
    };
    const Case cases[] = {
        {"an earlier end shelved after a later one", {Step::laterGivesNew, Step::soonGivesNew}, 1, 1},
        {"later, sooner, later",
         {Step::laterGivesNew, Step::soonGivesNew, Step::laterGivesNew, Step::soonGivesNew},
         2,
         2},
        // The thread waits for the end of a connection that is then taken back and kept for longer.
        {"the earliest taken back and kept longer",
         {Step::soonGivesNew, Step::soonTakesBack, Step::laterGivesTaken, Step::soonGivesNew},
         1,
         1},
        {"both taken back and kept longer, then one more shelved",
         {Step::soonGivesNew, Step::soonGivesNew, Step::soonTakesBack, Step::laterGivesTaken,
          Step::soonTakesBack, Step::laterGivesTaken, Step::soonGivesNew},
         1,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosingCounter origin;
        asio::io_context io;
        core::UpstreamPool soon(std::chrono::milliseconds(50));
        core::UpstreamPool later(std::chrono::hours(1));
        const auto key = core::UpstreamPool::key(io.get_executor(), "http", "127.0.0.1", origin.port(), {});
        std::unique_ptr<core::Upstream> taken;
        for (const auto step : c.steps) {
            switch (step) {
            case Step::soonGivesNew:
                soon.give(connectionOn(io, origin.port()));
                break;
            case Step::laterGivesNew:
                later.give(connectionOn(io, origin.port()));
                break;
            case Step::soonTakesBack:
                taken = soon.take(key);
                ASSERT_TRUE(taken);
                break;
            case Step::laterGivesTaken:
                later.give(std::move(taken));
                break;
            }
        }
        Running running({&io});
        EXPECT_TRUE(waitUntil([&] { return origin.closed() == c.closed; })) << origin.closed() << " closed";
        running.stop();
        EXPECT_FALSE(soon.take(key));
        std::vector<std::unique_ptr<core::Upstream>> kept;
        while (auto up = later.take(key))
            kept.push_back(std::move(up));
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_EQ(origin.closed(), c.closed);
    }
}

// An idle connection its origin ends is closed at once, however often it was taken back and shelved again
// on its thread before, and is never handed out again.
TEST(UpstreamPool, AConnectionItsOriginEndsIsClosedHoweverOftenItWasTakenBack) {
    for (const int takes : {0, 1, 3}) {
        SCOPED_TRACE(takes);
        EndingOrigin origin;
        asio::io_context io;
        core::UpstreamPool pool(std::chrono::hours(1));
        const auto key = core::UpstreamPool::key(io.get_executor(), "http", "127.0.0.1", origin.port(), {});
        pool.give(connectionOn(io, origin.port()));
        Running running({&io});
        std::atomic<int> given{0};
        asio::post(io, [&] {
            for (int i = 0; i < takes; ++i) {
                auto up = pool.take(key);
                if (!up)
                    return;
                pool.give(std::move(up));
                ++given;
            }
        });
        ASSERT_TRUE(waitUntil([&] { return given.load() == takes; })) << given.load() << " taken back";
        origin.end();
        EXPECT_TRUE(waitUntil([&] { return origin.closed() == 1; }))
            << "the pool kept a connection its origin ended";
        running.stop();
        EXPECT_FALSE(pool.take(key));
    }
}

// A thread's context runs out of work once its idle connections are gone and their idle end has passed,
// whether they were closed on the shelf or taken back and closed by their exchange: nothing of their watches
// is left for it to wait on.
TEST(UpstreamPool, AThreadWithNoIdleConnectionLeftRunsOutOfWork) {
    for (const bool takenBack : {false, true}) {
        SCOPED_TRACE(takenBack ? "taken back" : "closed on the shelf");
        ClosingCounter origin;
        asio::io_context io;
        core::UpstreamPool pool(std::chrono::milliseconds(50));
        const auto key = core::UpstreamPool::key(io.get_executor(), "http", "127.0.0.1", origin.port(), {});
        pool.give(connectionOn(io, origin.port()));
        pool.give(connectionOn(io, origin.port()));
        if (takenBack) {
            while (auto up = pool.take(key))
                up.reset();
        } else {
            pool.close();
        }
        std::thread runner([&] { io.run(); });
        EXPECT_TRUE(waitUntil([&] { return io.stopped(); })) << "the context still had work";
        io.stop();
        runner.join();
        EXPECT_TRUE(waitUntil([&] { return origin.closed() == 2; })) << origin.closed() << " closed";
    }
}

TEST(UpstreamPool, AnOriginKeepsNoMoreIdleConnectionsThanTheBoundOverAllThreads) {
    ClosingCounter origin;
    asio::io_context first;
    asio::io_context second;
    core::UpstreamPool pool;
    const int perThread = static_cast<int>(core::limits::kIdleUpstreamPerOrigin) - 2;
    for (int i = 0; i < perThread; ++i) {
        pool.give(connectionOn(first, origin.port()));
        pool.give(connectionOn(second, origin.port()));
    }
    const int over = 2 * perThread - static_cast<int>(core::limits::kIdleUpstreamPerOrigin);
    Running running({&first, &second});
    EXPECT_TRUE(waitUntil([&] { return origin.closed() == over; })) << origin.closed() << " closed";
    running.stop();

    // What is left is handed out, still open.
    std::vector<std::unique_ptr<core::Upstream>> kept;
    for (auto* io : {&first, &second}) {
        const auto key = core::UpstreamPool::key(io->get_executor(), "http", "127.0.0.1", origin.port(), {});
        while (auto up = pool.take(key))
            kept.push_back(std::move(up));
    }
    EXPECT_EQ(kept.size(), core::limits::kIdleUpstreamPerOrigin);
}

} // namespace
