// A CONNECT: checked by the admission stages, then a blind tunnel to the target, or intercepted: TLS
// terminated with a minted certificate (or plain HTTP read as it is) and the requests inside served.
#pragma once

#include "Entry.h"
#include "exchange/Streams.h"
#include "http/Wire.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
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
    boost::asio::awaitable<void> blindTunnel(bool alreadyAnswered);
    boost::asio::awaitable<void> interceptTls();

    ClientSession& session_;
    TcpStream& client_;
    boost::beast::flat_buffer& buf_;
    RequestParser& parser_;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t receivedAt_;

    std::string authorityText_;
    wire::Authority authority_;
    EntryRecord rec_;
    bool inserted_ = false;
};

} // namespace ostrevo::core
