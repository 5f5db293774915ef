// The listening socket: dual stack (or the given address), the peer check on accept. Every I/O thread accepts
// from it through a descriptor of its own and serves its connections where they arrived: no thread takes
// every accept and hands the sockets on, and whichever thread is free takes the next one.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core {

struct ListeningTcp;

class Listener {
public:
    // A connection counted on the thread that serves it, for as long as this is kept: new connections go to
    // a thread serving fewer, so a burst of kept-alive ones is not left on the thread that took them.
    class Seat {
    public:
        Seat() = default;
        // Shares count's owner: a seat given up after the listener went (an engine torn down) finds it there.
        explicit Seat(std::shared_ptr<std::atomic<std::int32_t>> count) : count_(std::move(count)) {
            count_->fetch_add(1, std::memory_order_relaxed);
        }
        Seat(Seat&&) noexcept = default;
        Seat& operator=(Seat&& other) noexcept {
            if (this != &other) {
                leave();
                count_ = std::move(other.count_);
            }
            return *this;
        }
        ~Seat() { leave(); }

    private:
        void leave() {
            if (count_)
                count_->fetch_sub(1, std::memory_order_relaxed);
            count_.reset();
        }
        std::shared_ptr<std::atomic<std::int32_t>> count_;
    };

    // Called for every peer that passed the check, with the accepted socket (on the executor that serves it),
    // its peer as accept gave it, and its seat.
    using Accept = std::function<void(boost::asio::ip::tcp::socket, boost::asio::ip::tcp::endpoint, Seat)>;
    using Acceptor = boost::asio::basic_socket_acceptor<ListeningTcp>;

    // One listening socket, accepted from on every context of io (each run by one thread); should a context
    // get no descriptor for it, the connections accepted go to the contexts in turn.
    explicit Listener(std::vector<boost::asio::io_context*> io);
    ~Listener();

    // Binds and listens synchronously; the error text on failure.
    std::optional<std::string> open(const std::string& bindAddress, std::uint16_t port);
    // Accepts until close; onAccept is kept for that long.
    void start(Accept onAccept);
    // Closes the sockets and waits (briefly) until that is done. False when it was not listening.
    bool close();

    std::uint16_t port() const { return port_; }
    bool running() const { return running_; }
    // Whether address is one of this machine's (read once when listening began).
    bool isLocalAddress(const boost::asio::ip::address& address) const;
    // The proxy's own end of every accepted connection when bound to one address: no call per connection
    // asks the kernel for it. Unset when bound to every address (each connection's end is its own).
    const std::optional<boost::asio::ip::tcp::endpoint>& acceptedEnd() const { return acceptedEnd_; }

private:
    // Accepts on acceptor until it is closed; connections go to the contexts from first on, step by step.
    void acceptOn(const std::shared_ptr<Acceptor>& acceptor, std::size_t first, std::size_t step,
                  const std::shared_ptr<const Accept>& onAccept);

    // Of the contexts, the one to serve a connection accepted on context own: that one unless it serves over
    // twice what the one serving fewest does.
    std::size_t placeFrom(std::size_t own) const;

    std::vector<boost::asio::io_context*> io_;
    std::vector<std::shared_ptr<Acceptor>> acceptors_;
    // Connections each context serves, by its index in io_.
    std::shared_ptr<std::atomic<std::int32_t>[]> serving_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint16_t> port_{0};
    std::vector<boost::asio::ip::address> localAddresses_;
    std::optional<boost::asio::ip::tcp::endpoint> acceptedEnd_;
};

} // namespace ostrevo::core
