// A CONNECT: checked by the admission stages, then told by the client's first bytes: plain HTTP is served
// and recorded request by request; TLS is terminated with a minted certificate when the interception rules
// select the host, else tunnelled blind like anything else.
#pragma once

#include "exchange/EntryRecorder.h"
#include "exchange/Streams.h"
#include "http/Wire.h"
#include "server/TunnelSniff.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrevo::core {

class ClientSession;
struct Upstream;

class ConnectTunnel {
public:
    ConnectTunnel(ClientSession& session, TcpStream& client, boost::beast::flat_buffer& buf,
                  RequestParser& parser, std::chrono::steady_clock::time_point started,
                  std::uint64_t receivedAt);

    boost::asio::awaitable<void> run();

private:
    boost::asio::awaitable<void> blindTunnel(bool alreadyAnswered);
    boost::asio::awaitable<void> interceptTls();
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
