// Relays an upgraded connection both ways, byte for byte, while each direction's frames are recorded.
#pragma once

#include "base/TcpStream.h"
#include "tls/TlsStream.h"
#include "ws/ConnectionRecord.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>

namespace ostrevo::core::ws {

using PlainStream = core::TcpStream;
using SecureStream = TlsStream;

// fromClient and fromServer hold bytes read past the handshake; they are sent and recorded first.
// onClosed runs once, when the close handshake has gone both ways or a side has ended, whichever is first.
// halfClose passes a clean end on as a half-close instead of closing both sides.
template <class Client, class Server>
boost::asio::awaitable<void>
relayFrames(Client& client, Server& server, boost::beast::flat_buffer& fromClient,
            boost::beast::flat_buffer& fromServer, bool halfClose, std::shared_ptr<ConnectionRecord> record,
            std::function<void()> onClosed);

// Defined for these pairs only (WebSocketRelay.cpp).
extern template boost::asio::awaitable<void>
relayFrames<PlainStream, PlainStream>(PlainStream&, PlainStream&, boost::beast::flat_buffer&,
                                      boost::beast::flat_buffer&, bool, std::shared_ptr<ConnectionRecord>,
                                      std::function<void()>);
extern template boost::asio::awaitable<void>
relayFrames<PlainStream, SecureStream>(PlainStream&, SecureStream&, boost::beast::flat_buffer&,
                                       boost::beast::flat_buffer&, bool, std::shared_ptr<ConnectionRecord>,
                                       std::function<void()>);
extern template boost::asio::awaitable<void>
relayFrames<SecureStream, PlainStream>(SecureStream&, PlainStream&, boost::beast::flat_buffer&,
                                       boost::beast::flat_buffer&, bool, std::shared_ptr<ConnectionRecord>,
                                       std::function<void()>);
extern template boost::asio::awaitable<void>
relayFrames<SecureStream, SecureStream>(SecureStream&, SecureStream&, boost::beast::flat_buffer&,
                                        boost::beast::flat_buffer&, bool, std::shared_ptr<ConnectionRecord>,
                                        std::function<void()>);

} // namespace ostrevo::core::ws
