// A CONNECT: checked by the admission stages, then told by the first bytes of either side: plain HTTP from
// the client is served and recorded request by request; TLS is terminated with a minted certificate when the
// interception rules select the host, else tunnelled blind like anything else, and so is a tunnel whose
// origin speaks first.
#pragma once

#include "exchange/EntryRecorder.h"
#include "http/Wire.h"
#include "relay/Streams.h"
#include "server/TunnelSniff.h"
#include "upstream/UpstreamConnector.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrevo::core {

class ClientSession;

class ConnectTunnel {
public:
    ConnectTunnel(ClientSession& session, TcpStream& client, boost::beast::flat_buffer& buf,
                  RequestParser& parser, std::chrono::steady_clock::time_point started,
                  std::uint64_t receivedAt);

    boost::asio::awaitable<void> run();

private:
    struct PendingOpen;

    // An intercepted host: the origin is dialled when the client stays silent after the tunnel is granted,
    // and whichever side speaks first decides what the tunnel carries.
    boost::asio::awaitable<void> interceptedTunnel();
    void openAhead(const std::shared_ptr<PendingOpen>& pending, const boost::asio::any_io_executor& ex);
    // The tunnel's 200 answer; false when the client is gone.
    boost::asio::awaitable<bool> writeEstablished();
    // Until the dial's outcome is in.
    static boost::asio::awaitable<void> waitForDial(PendingOpen& pending);
    // opened: a connection made already (or the failure to make one); else one is opened here.
    boost::asio::awaitable<void> blindTunnel(bool alreadyAnswered, std::optional<OpenResult> opened = {});
    // The connection opened for the tunnel serves the first plain HTTP exchange inside when it goes direct.
    void keepForPlainHttp(std::unique_ptr<Upstream> up, const boost::asio::any_io_executor& ex);
    // The connection dialled for the tunnel becomes the first TLS exchange's to its origin.
    void keepForTls(std::unique_ptr<Upstream> up, const boost::asio::any_io_executor& ex);
    // dialled: the dial made while the client was silent, if one was.
    boost::asio::awaitable<void> interceptTls(std::shared_ptr<PendingOpen> dialled);
    // Waits until the client's first bytes tell what it speaks, or the origin speaks first.
    boost::asio::awaitable<TunnelPayload> firstBytes(Upstream& up);
    // Serves the plain HTTP requests inside as scheme "http", recorded one by one.
    boost::asio::awaitable<void> servePlainHttp();

    ClientSession& session_;
    TcpStream& client_;
    boost::beast::flat_buffer& buf_;
    RequestParser& parser_;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t receivedAt_;

    std::string authorityText_;
    wire::Authority authority_;
    std::optional<EntryRecorder> entry_; // from the moment the CONNECT is understood
};

} // namespace ostrevo::core
