// The URL-pattern matcher of block, rewrite and breakpoint rules, in URL mode and host mode.
#include "rulematch/UrlPattern.h"
#include "rules/RequestView.h"

#include <gtest/gtest.h>

#include <string>

using ostrevo::rulematch::globMatches;
using ostrevo::rulematch::UrlPattern;
using ostrevo::rulematch::UrlTarget;
using Mode = UrlPattern::Mode;

namespace {

struct Case {
    const char* pattern;
    Mode mode;
    const char* url;
    const char* host;
    const char* path;
    bool expected;
    const char* note;
};

const Case kCases[] = {
    {"", Mode::Url, "http://a.test/x", "a.test", "/x", true, "empty matches everything"},
    {"  \t", Mode::Url, "http://a.test/x", "a.test", "/x", true, "blank is empty"},
    {"*", Mode::Url, "http://a.test/x", "a.test", "/x", true, "a lone star"},
    {"example", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", true, "substring"},
    {" EXAMPLE ", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", true,
     "trimmed, letters folded"},
    {"/V1/Items", Mode::Url, "https://a.test/v1/items?x=1", "a.test", "/v1/items?x=1", true,
     "substring of the path"},
    {"/v1/items?x=1", Mode::Url, "https://a.test/v1/items?x=1", "a.test", "/v1/items?x=1", false,
     "a question mark makes a whole-text glob"},
    {"a.test/v1/items?x=1", Mode::Url, "https://a.test/v1/items?x=1", "a.test", "/v1/items?x=1", true,
     "which host + path satisfies"},
    {"api.example", Mode::Url, "https://apixexample.test/", "apixexample.test", "/", false,
     "a dot is literal"},
    {"other.test", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", false, "absent"},
    {"https://*.example.test/*", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", true,
     "glob over the url"},
    {"*.example.test", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", true,
     "glob falls back to the host"},
    {"*.EXAMPLE.test", Mode::Url, "https://api.example.test/v1", "api.example.test", "/v1", true,
     "glob folds letters"},
    {"*.example.test", Mode::Url, "https://example.test/v1", "example.test", "/v1", false,
     "the dot before the name is required"},
    {"api.example.test/v1/*", Mode::Url, "https://api.example.test/v1/users?id=2", "api.example.test",
     "/v1/users?id=2", true, "glob over host + path"},
    {"api.example.test/v1/*", Mode::Url, "https://api.example.test/v2/users", "api.example.test", "/v2/users",
     false, "host + path, other path"},
    {"*/v1", Mode::Url, "https://a.test/v1/x", "a.test", "/v1/x", false, "a glob is anchored at the end"},
    {"h?st", Mode::Url, "http://host/", "host", "/", true, "? is one character"},
    {"h?st", Mode::Url, "http://hst/", "hst", "/", false, "? is never empty"},
    {"h?st", Mode::Url, "http://hoost/", "hoost", "/", false, "? is only one"},
    {"b?cher.test", Mode::Url,
     "http://b\xC3\xBC"
     "cher.test/",
     "b\xC3\xBC"
     "cher.test",
     "/", true, "? takes a whole UTF-8 character"},
    {"re:^https://api\\.example\\.test/v[0-9]+/", Mode::Url, "https://api.example.test/v12/x",
     "api.example.test", "/v12/x", true, "re: searched in the url"},
    {"re:/V12/", Mode::Url, "https://api.example.test/v12/x", "api.example.test", "/v12/x", false,
     "re: is case-sensitive"},
    {"re:(?i)/V12/", Mode::Url, "https://api.example.test/v12/x", "api.example.test", "/v12/x", true,
     "unless it says so"},
    {"re:x/$", Mode::Url, "https://api.example.test/x/?q", "api.example.test", "/x/?q", false,
     "anchors are the user's"},
    {"re:([", Mode::Url, "https://a.test/([", "a.test", "/([", false, "an invalid expression never matches"},
    {"re:^https://secure\\.test:8443/$", Mode::Url, "https://secure.test:8443/", "secure.test", "/", true,
     "a CONNECT target"},
    // Literals a match must contain rule out texts early; these must never refuse a real match.
    {"shop.test/api*", Mode::Url, "http://Shop.test:8080/API/cart", "shop.test", "/API/cart", true,
     "glob literal found only across host and path"},
    {"*t/a*", Mode::Url, "http://shop.test:8080/api", "shop.test", "/api", true,
     "glob literal spanning the seam, one character on each side"},
    {"*.shop.test/v?/cart/*", Mode::Url, "https://eu.shop.test/v2/cart/7", "eu.shop.test", "/v2/cart/7", true,
     "glob with literals between wildcards"},
    {"*.shop.test/v?/cart/*", Mode::Url, "https://eu.shop.test/v2/car/7", "eu.shop.test", "/v2/car/7", false,
     "glob whose longest literal is absent"},
    {"re:^https://(alpha|beta)\\.test/", Mode::Url, "https://beta.test/x", "beta.test", "/x", true,
     "re: alternatives, the second present"},
    {"re:^https://(alpha|beta)\\.test/", Mode::Url, "https://gamma.test/x", "gamma.test", "/x", false,
     "re: alternatives, neither present"},
    {"re:(?i)CHECKOUT", Mode::Url, "https://a.test/ChecKout", "a.test", "/ChecKout", true,
     "re: folding its own letters"},
    {"re:(?i)kelvin", Mode::Url,
     "https://a.test/\xE2\x84\xAA"
     "elvin",
     "a.test",
     "/\xE2\x84\xAA"
     "elvin",
     true, "re: folding the Kelvin sign to k"},
    {"re:(?i)caf\xC3\xA9", Mode::Url, "https://a.test/CAF\xC3\x89", "a.test", "/CAF\xC3\x89", true,
     "re: folding a non-ASCII letter"},
    {"re:a.c", Mode::Url, "https://a.test/abc", "a.test", "/abc", true, "re: too short to filter"},

    {"127.0.0.1:18080/s?0*", Mode::Url, "http://127.0.0.1:18080/s404", "127.0.0.1", "/s404", true,
     "glob naming the port, as host:port + path"},
    {"127.0.0.1:18080/s?0*", Mode::Url, "http://127.0.0.1:18081/s404", "127.0.0.1", "/s404", false,
     "glob naming another port"},
    {"127.0.0.1:18080/s?0*", Mode::Url, "http://127.0.0.1/s404", "127.0.0.1", "/s404", false,
     "glob naming a port the url does not"},
    {"127.0.0.1/s?0*", Mode::Url, "http://127.0.0.1:18080/s404", "127.0.0.1", "/s404", true,
     "glob without the port still matches host + path"},
    {"[::1]:8443/*", Mode::Url, "https://[::1]:8443/x", "[::1]", "/x", true, "IPv6 host with its port"},
    {"secure.test:8443/", Mode::Url, "https://secure.test:8443/", "secure.test", "/", true,
     "text naming the port: a substring of the url"},
    {"secure.test:844?/", Mode::Url, "https://secure.test:8443/", "secure.test", "/", true,
     "a CONNECT target's port"},

    {"", Mode::Host, "https://a.test/", "a.test", "/", true, "host mode: empty"},
    {"API.Example.Test", Mode::Host, "https://api.example.test/", "api.example.test", "/", true,
     "host mode: equal, letters folded"},
    {"example.test", Mode::Host, "https://api.example.test/", "api.example.test", "/", false,
     "host mode: a substring is not enough"},
    {"api", Mode::Host, "https://api.example.test/api", "api.example.test", "/api", false,
     "host mode: the url plays no part"},
    {"*.example.test", Mode::Host, "https://api.example.test/", "api.example.test", "/", true,
     "host mode: glob"},
    {"api.example.test/*", Mode::Host, "https://api.example.test/x", "api.example.test", "/x", false,
     "host mode: no host + path"},
    {"re:^api\\.", Mode::Host, "https://api.example.test/", "api.example.test", "/", true,
     "host mode: re: searched in the host"},
    {"re:/x", Mode::Host, "https://api.example.test/x", "api.example.test", "/x", false,
     "host mode: re: never sees the url"},
};

TEST(UrlPattern, TableOfCases) {
    for (const auto& c : kCases) {
        const UrlPattern pattern(c.pattern, c.mode);
        EXPECT_EQ(pattern.matches(UrlTarget{c.url, c.host, c.path}), c.expected)
            << c.note << ": \"" << c.pattern << "\" against " << c.url;
    }
}

TEST(UrlPattern, InvalidExpressionIsReported) {
    EXPECT_FALSE(UrlPattern("re:(").valid());
    EXPECT_TRUE(UrlPattern("re:a+").valid());
    EXPECT_TRUE(UrlPattern("a(").valid()) << "without re: a bracket is plain text";
}

TEST(UrlPattern, ConnectTargetsAreMatchedAsHttpsUrls) {
    using ostrevo::core::rules::connectUrl;
    EXPECT_EQ(connectUrl("secure.test", 443), "https://secure.test/");
    EXPECT_EQ(connectUrl("secure.test", 8443), "https://secure.test:8443/");
    const std::string url = connectUrl("secure.test", 443);
    EXPECT_TRUE(UrlPattern("https://secure.test/").matches({url, "secure.test", "/"}));
}

TEST(Glob, BackTracksWithoutRecursionOnHostileInput) {
    // Many stars against a long text that almost matches: an exponential or recursive matcher would
    // not come back from this.
    const std::string text(20000, 'a');
    EXPECT_FALSE(globMatches("*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(globMatches("*a*a*a*a*a*a*a*a*a*a*", text));
    EXPECT_TRUE(globMatches("*b", text + "b"));
    EXPECT_TRUE(globMatches("a.test/*", "a.test", "/x/y")) << "host + path read as one text";
    EXPECT_FALSE(globMatches("a.test/", "a.test", "/x"));
}

} // namespace
