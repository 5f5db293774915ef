// The engine's TCP stream: Beast's, with reads that tell the reactor when they drained the socket, so a
// keep-alive connection waits for its next message without first reading nothing.
#pragma once

#include "base/DrainRead.h"

#include <boost/beast/core/tcp_stream.hpp>

#include <type_traits>
#include <utility>

namespace ostrevo::core {

class TcpStream : public boost::beast::tcp_stream {
public:
    using boost::beast::tcp_stream::tcp_stream;

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        if constexpr (std::is_convertible_v<const MutableBuffers&, boost::asio::mutable_buffer>)
            return boost::beast::tcp_stream::async_read_some(DrainRead{boost::asio::mutable_buffer(buffers)},
                                                             std::forward<Token>(token));
        else
            return boost::beast::tcp_stream::async_read_some(buffers, std::forward<Token>(token));
    }
};

} // namespace ostrevo::core
