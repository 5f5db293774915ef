// What the exchanges of one client connection share and what outlives each of them: the origin connection
// kept for the next request, the client's process name, the storage of the last entry record.
#pragma once

#include "base/ScratchBuffer.h"
#include "store/Entry.h"

#include <boost/asio/ip/address.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

class ProxyServices;
struct ClientConnection;
struct ExchangeServices;
struct ClientName;
struct Upstream;

class ExchangeSession {
public:
    // Keeps services alive and reads only the exchange's face of them.
    ExchangeSession(const std::shared_ptr<ProxyServices>& services,
                    std::shared_ptr<ClientConnection> connection);
    ~ExchangeSession();
    ExchangeSession(const ExchangeSession&) = delete;
    ExchangeSession& operator=(const ExchangeSession&) = delete;

    const ExchangeServices& services() const { return *services_; }
    ClientConnection& connection() { return *connection_; }
    // For work that may outlive the exchange that started it (a connection opened ahead of need).
    const std::shared_ptr<ClientConnection>& sharedConnection() const { return connection_; }
    // The client's address as text, written out the first time it is asked for (a log line, a refusal).
    const std::string& peer() const;
    const std::shared_ptr<ClientName>& clientName() const { return app_; }
    // Whether this client may use a connection to origin: a device elsewhere may reach this computer's
    // loopback only where the user's own rules send it. A refusal is logged once per peer.
    bool mayReach(const Upstream& origin, bool routedByTheUser);
    // What a refused client is answered with (403).
    static constexpr std::string_view kLoopbackRefused =
        "Quenloft: other devices may not reach this computer's loopback addresses through the proxy";
    // An origin connection kept alive for the next request of this client.
    std::unique_ptr<Upstream> upstream;
    // A connection an intercepted tunnel dialled before its client spoke TLS: the first exchange to that
    // origin starts TLS on it instead of dialling again.
    std::unique_ptr<Upstream> dialledAhead;
    ScratchBuffer scratch{64 * 1024};
    // The head of the message being written whole, built here so its storage serves every exchange (and,
    // kept by the thread, the next connection's).
    std::string& headScratch() { return spares_->head; }
    // The pool key of the origin the exchange under way goes to.
    std::string& upstreamKey() { return spares_->upstreamKey; }

protected:
    std::shared_ptr<const ExchangeServices> services_;
    std::shared_ptr<ClientConnection> connection_;
    std::shared_ptr<ClientName> app_;
    boost::asio::ip::address peerAddress_;
    mutable std::string peerText_;
    bool peerOnThisComputer_ = false;

private:
    friend class EntryRecorder;
    // What the last exchanges' entry records leave for the next ones to fill in, used in place; one is held
    // while an entry uses it. Two, as a CONNECT's entry lasts while its tunnel's exchanges have theirs.
    // With them the text the exchanges build each time (heads written whole, the pool key).
    // Kept by the thread for its next connection when this one ends: a connection's first exchange then
    // fills strings and header slots that already have their room.
    struct SpareRecords {
        EntryRecord records[2];
        bool held[2] = {false, false};
        RecordedResponse response;
        std::string head;
        std::string upstreamKey;
    };
    static std::unique_ptr<SpareRecords> takeSpares();
    static void keepSpares(std::unique_ptr<SpareRecords> spares) noexcept;
    std::unique_ptr<SpareRecords> spares_;
};

} // namespace ostrevo::core
