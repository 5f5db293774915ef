// One client connection: reads its requests one after another on the kept-alive connection, hands each to
// its exchange (or a CONNECT to its tunnel), and keeps what outlives one exchange: the origin connection
// for the next request, the client's process name, the entries published for it.
#pragma once

#include "Entry.h"
#include "exchange/Streams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

class ProxyServices;
struct ClientConnection;
struct Tunnel;
struct Upstream;

class ClientSession {
public:
    ClientSession(std::shared_ptr<ProxyServices> services, std::shared_ptr<ClientConnection> connection);
    ~ClientSession();

    // Serves an accepted connection until it closes.
    static boost::asio::awaitable<void> run(std::shared_ptr<ProxyServices> services,
                                            boost::asio::ip::tcp::socket socket);

    // Reads and serves requests on client until it closes; tunnel names the CONNECT they arrive through.
    template <class Stream>
    boost::asio::awaitable<void> serveHttp(Stream& client, boost::beast::flat_buffer& buf,
                                           const Tunnel* tunnel);

    // Stores the entry (first time) or its new version, with the client's process name once known.
    void publish(EntryRecord& rec, bool& inserted);
    // Ends an entry that got no response from the origin: status and text unless it has one already.
    void recordFailure(EntryRecord& rec, bool& inserted, int status, std::string_view text,
                       std::chrono::steady_clock::time_point started);
    // The client went away (or the proxy stopped) before the response was complete: the entry says why it
    // ends where it does. Always false: the connection is done.
    bool finishAborted(EntryRecord& rec, bool& inserted, std::chrono::steady_clock::time_point started);

    ProxyServices& services() { return *services_; }
    ClientConnection& connection() { return *connection_; }
    const std::string& peer() const { return peer_; }
    // Whether this client may use a connection to origin: a device elsewhere may reach this computer's
    // loopback only where the user's own rules send it. A refusal is logged once per peer.
    bool mayReach(const Upstream& origin, bool routedByTheUser);
    // What a refused client is answered with (403).
    static constexpr std::string_view kLoopbackRefused =
        "Quenloft: other devices may not reach this computer's loopback addresses through the proxy";
    // An origin connection kept alive for the next request of this client.
    std::unique_ptr<Upstream> upstream;
    std::vector<char> scratch = std::vector<char>(64 * 1024);

private:
    // The client's process name, found once per connection on the blocking pool.
    struct AppNameSlot {
        std::mutex mutex;
        std::optional<std::string> name;
        bool done = false;
        std::vector<std::uint64_t> waiting; // entries published before the name was known
    };

    void lookUpAppName(const boost::asio::ip::tcp::endpoint& remote);

    std::shared_ptr<ProxyServices> services_;
    std::shared_ptr<ClientConnection> connection_;
    std::shared_ptr<AppNameSlot> app_ = std::make_shared<AppNameSlot>();
    std::string peer_;
    bool peerOnThisComputer_ = false;
};

} // namespace ostrevo::core
