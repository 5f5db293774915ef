// Moves bytes from one TCP socket to another through a pipe, so they never pass through user memory: the
// part of a large body past its capture costs no copies on the I/O thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>

namespace ostrevo::core {

class SocketSplice {
public:
    struct Result {
        boost::system::error_code readError;
        boost::system::error_code writeError;
    };

    SocketSplice();
    ~SocketSplice();
    SocketSplice(const SocketSplice&) = delete;
    SocketSplice& operator=(const SocketSplice&) = delete;

    // False when no pipe could be made: the caller copies instead.
    bool usable() const { return pipe_[0] >= 0; }

    // Moves bytes bytes from in to out, or everything up to the end of in when untilEof (bytes is then
    // ignored). An end of in before bytes is a read error (eof). Each wait ends after idle without progress.
    boost::asio::awaitable<Result> run(boost::beast::tcp_stream& in, boost::beast::tcp_stream& out,
                                       std::uint64_t bytes, bool untilEof);

private:
    int pipe_[2] = {-1, -1};
    std::size_t capacity_ = 0;
};

} // namespace ostrevo::core
