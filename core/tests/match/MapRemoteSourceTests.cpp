// The Map Remote source matcher: scheme, host glob and port taken from a rule's source pattern.
#include "match/MapRemoteSource.h"

#include <gtest/gtest.h>

using ostrevo::core::match::MapRemoteSource;

namespace {

struct Case {
    const char* source;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    bool expected;
    const char* note;
};

const Case kCases[] = {
    {"api.example.test", "http", "api.example.test", 80, true, "bare host, any scheme"},
    {"api.example.test", "https", "api.example.test", 443, true, "bare host, any scheme"},
    {"  API.Example.test ", "https", "api.example.test", 443, true, "trimmed, letters folded"},
    {"api.example.test", "https", "www.api.example.test", 443, false, "a bare host is not a suffix"},
    {"*.example.test", "https", "a.example.test", 443, true, "subdomain"},
    {"*.example.test", "https", "x.y.example.test", 443, true, "deeper subdomain"},
    {"*.example.test", "https", "example.test", 443, false, "not the name itself"},
    {"api?example.test", "http", "api.example.test", 80, true, "? is one character"},
    {"https://api.example.test", "http", "api.example.test", 80, false, "scheme restricts"},
    {"https://api.example.test", "https", "api.example.test", 443, true, "scheme restricts"},
    {"HTTP://api.example.test", "http", "api.example.test", 80, true, "scheme prefix folds letters"},
    {"api.example.test:8080", "http", "api.example.test", 8080, true, "port restricts"},
    {"api.example.test:8080", "http", "api.example.test", 80, false, "port restricts"},
    {"api.example.test/some/path?q", "https", "api.example.test", 443, true, "the path is ignored"},
    {"https://api.example.test:8443/p", "https", "api.example.test", 8443, true, "all parts"},
    {"[::1]:8080", "http", "[::1]", 8080, true, "bracketed IPv6 with a port"},
    {"", "http", "api.example.test", 80, false, "empty host part"},
    {"https://", "https", "api.example.test", 443, false, "empty host part"},
    {"https:///x", "https", "api.example.test", 443, false, "empty host part"},
    {":8080", "http", "api.example.test", 8080, false, "empty host part"},
    {"api.example.test:0", "http", "api.example.test", 80, false, "a port that cannot be"},
    {"api.example.test:99999", "http", "api.example.test", 80, false, "a port that cannot be"},
    {"api.example.test:http", "http", "api.example.test", 80, false, "a port that is not a number"},
};

TEST(MapRemoteSource, TableOfCases) {
    for (const auto& c : kCases)
        EXPECT_EQ(MapRemoteSource(c.source).matches(c.scheme, c.host, c.port), c.expected)
            << c.note << ": \"" << c.source << "\" against " << c.scheme << "://" << c.host << ":" << c.port;
}

} // namespace
