// What the exchanges of one client connection share and what outlives each of them: the origin connection
// kept for the next request, the client's process name, the entries published for the client.
#pragma once

#include "store/Entry.h"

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
struct Upstream;

class ExchangeSession {
public:
    ExchangeSession(std::shared_ptr<ProxyServices> services, std::shared_ptr<ClientConnection> connection);
    ~ExchangeSession();
    ExchangeSession(const ExchangeSession&) = delete;
    ExchangeSession& operator=(const ExchangeSession&) = delete;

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

protected:
    // The client's process name, found once per connection on the blocking pool.
    struct AppNameSlot {
        std::mutex mutex;
        std::optional<std::string> name;
        bool done = false;
        std::vector<std::uint64_t> waiting; // entries published before the name was known
    };

    std::shared_ptr<ProxyServices> services_;
    std::shared_ptr<ClientConnection> connection_;
    std::shared_ptr<AppNameSlot> app_ = std::make_shared<AppNameSlot>();
    std::string peer_;
    bool peerOnThisComputer_ = false;
};

} // namespace ostrevo::core
