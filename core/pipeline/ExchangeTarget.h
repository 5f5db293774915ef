// Where one request goes: what the entry and the matchers see, and where the connection is opened.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace ostrevo::core::pipeline {

struct ExchangeTarget {
    std::string scheme; // "http" or "https"
    std::string host;   // lower-cased, no port, IPv6 in brackets
    std::uint16_t port = 80;
    std::string originForm; // path plus query
    std::string url;        // absolute, as recorded
    // Where the request is sent: the target itself, or the CONNECT authority inside a tunnel.
    std::string dialHost;
    std::uint16_t dialPort = 80;
    bool absoluteForm = false;

    std::string authority() const { return authorityOf(host, port); }
    std::string dialAuthority() const { return authorityOf(dialHost, dialPort); }
    // "host", plus ":port" unless it is the scheme's default.
    std::string authorityOf(const std::string& h, std::uint16_t p) const {
        std::string out;
        appendAuthority(out, h, p);
        return out;
    }
    // The same appended to out: a buffer kept from one request to the next takes it without temporaries.
    void appendAuthority(std::string& out, const std::string& h, std::uint16_t p) const {
        out += h;
        if ((scheme == "https" && p == 443) || (scheme == "http" && p == 80))
            return;
        char digits[8];
        out += ':';
        out.append(digits, std::to_chars(digits, digits + sizeof digits, p).ptr);
    }
};

} // namespace ostrevo::core::pipeline
