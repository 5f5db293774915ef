// Moves bytes from one TCP socket to another through a pipe, so they never pass through user memory: the
// part of a large body past its capture costs no copies on the I/O thread, and the captured part one (the
// bytes are duplicated in the kernel and read once, into the capture).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrevo::core {

class SocketSplice {
public:
    // Where the first bytes of the body are kept as they go through.
    class Capture {
    public:
        virtual ~Capture() = default;
        // Room for the next bytes; empty once the capture is full.
        virtual std::span<char> room() = 0;
        // n bytes were put at the start of the last room.
        virtual void took(std::size_t n) = 0;
    };

    struct Result {
        boost::system::error_code readError;
        boost::system::error_code writeError;
        std::uint64_t bytesIn = 0; // taken from in
    };

    SocketSplice();
    ~SocketSplice();
    SocketSplice(const SocketSplice&) = delete;
    SocketSplice& operator=(const SocketSplice&) = delete;

    // False when no pipe could be made: the caller copies instead.
    bool usable() const { return pipe_[0] >= 0; }

    // Moves bytes bytes from in to out, or everything up to the end of in when untilEof (bytes is then
    // ignored). An end of in before bytes is a read error (eof). Each wait ends after idle without progress.
    // capture (when given) receives a copy of every byte before it goes out, for as long as it has room.
    boost::asio::awaitable<Result> run(boost::asio::ip::tcp::socket& in, boost::asio::ip::tcp::socket& out,
                                       std::uint64_t bytes, bool untilEof, Capture* capture);

private:
    // Duplicates the first n bytes in the pipe and reads them into the capture; false on a failure.
    bool copyOut(std::size_t n, Capture& capture, std::span<char> room, std::size_t& copied);

    int pipe_[2] = {-1, -1};
    int copies_[2] = {-1, -1};
    std::size_t capacity_ = 0;
};

} // namespace ostrevo::core
