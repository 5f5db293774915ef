#include "net/PeerCheck.h"

#include <cstdint>

namespace ostrevo::core {

namespace asio = boost::asio;

bool isAllowedPeer(asio::ip::address address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) {
        const auto v = address.to_v4().to_uint();
        const auto in = [v](std::uint32_t net, int bits) {
            const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
            return (v & mask) == net;
        };
        return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
               in(0xA9FE0000, 16) || in(0x64400000, 10);
    }
    const auto b = address.to_v6().to_bytes();
    if (address.to_v6().is_loopback())
        return true;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return true;              // fe80::/10
    return (b[0] & 0xFE) == 0xFC; // fc00::/7
}

bool reachesLoopback(asio::ip::address address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.is_loopback() || address.is_unspecified();
}

bool namesLoopback(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (host.ends_with('.'))
        host.remove_suffix(1);
    std::string lowered(host);
    for (auto& c : lowered)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lowered == "localhost" || lowered.ends_with(".localhost"))
        return true;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(lowered, ec);
    return !ec && reachesLoopback(address);
}

bool isAllowedPeerAddress(const std::string& address) {
    boost::system::error_code ec;
    const auto parsed = asio::ip::make_address(address, ec);
    return !ec && isAllowedPeer(parsed);
}

} // namespace ostrevo::core
