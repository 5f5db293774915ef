// The session material the API client learns from responses and writes into outgoing header rows.
#include "ApiClient/Model/ApiClientCookieJar.h"

#include "ApiClientTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

class CookieJarTest : public ::testing::Test {
protected:
    ApiClientCookieJar jar{[this] { return now; }};
    QDateTime now = kNow;

    static HttpResponse response(const HeaderMap& headers, const QByteArray& body = {}) {
        HttpResponse r;
        r.statusCode = 200;
        r.headers = headers;
        r.body = body;
        return r;
    }
    QString cookieHeader(const QString& url, const std::optional<QString>& scope = std::nullopt,
                         QList<KVRow> rows = {}) {
        jar.applyCookies(rows, url, scope);
        for (const KVRow& r : rows) {
            if (r.key.compare("Cookie", Qt::CaseInsensitive) == 0 && r.isEnabled)
                return r.value;
        }
        return "<none>";
    }
    void setCookies(const QString& url, const QString& lines,
                    const std::optional<QString>& scope = std::nullopt) {
        jar.capture(response({{"Set-Cookie", lines}}), url, scope);
    }
};

TEST_F(CookieJarTest, SetCookieParsing) {
    const auto c =
        jar.parseSetCookie("sid=V; Path=/; Domain=.Shop.TEST; Secure; HttpOnly", "api.shop.test", "s");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->domain, "shop.test");
    EXPECT_FALSE(c->hostOnly);
    EXPECT_TRUE(c->secure);
    EXPECT_FALSE(c->expiresAt.has_value());

    const struct {
        QString line;
        std::optional<QString> value;
        QString path;
    } cases[] = {{"sid=V; Path=docs", "V", "/docs"},
                 {"sid=V; Path=", "V", "/"},
                 {"sid=", "", "/"},
                 {"sid= V", " V", "/"},
                 {"=V", std::nullopt, ""},
                 {"novalue", std::nullopt, ""}};
    for (const auto& k : cases) {
        const auto parsed = jar.parseSetCookie(k.line, "api.shop.test", "s");
        EXPECT_EQ(parsed.has_value(), k.value.has_value()) << k.line.toStdString();
        if (parsed && k.value) {
            EXPECT_EQ(parsed->value, *k.value);
            EXPECT_EQ(parsed->path, k.path);
        }
    }
}

TEST_F(CookieJarTest, DomainsThatAreNotTheServersToSetAreRefused) {
    const struct {
        QString host;
        QString line;
        std::optional<QString> domain;
    } cases[] = {{"api.shop.test", "a=1; Domain=other.test", std::nullopt},
                 {"api.shop.test", "a=1; Domain=badshop.test", std::nullopt},
                 {"api.shop.co.uk", "a=1; Domain=co.uk", std::nullopt},
                 {"api.shop.com", "a=1; Domain=com", std::nullopt},
                 {"api.shop.co.uk", "a=1; Domain=shop.co.uk", QString("shop.co.uk")},
                 {"api.shop.test", "a=1; Domain=API.shop.test", QString("api.shop.test")}};
    for (const auto& c : cases) {
        const auto parsed = jar.parseSetCookie(c.line, c.host, "s");
        EXPECT_EQ(parsed ? std::optional<QString>(parsed->domain) : std::nullopt, c.domain)
            << c.line.toStdString();
    }
}

TEST_F(CookieJarTest, ExpiryFromMaxAgeAndExpires) {
    for (const QString text :
         {"Wed, 21 Oct 2015 07:28:00 GMT", "Wednesday, 21-Oct-15 07:28:00 GMT", "Wed Oct 21 07:28:00 2015"})
        EXPECT_EQ(ApiClientCookieJar::parseCookieDate(text),
                  std::optional<QDateTime>(QDateTime(QDate(2015, 10, 21), QTime(7, 28), QTimeZone::utc())))
            << text.toStdString();
    EXPECT_EQ(ApiClientCookieJar::parseCookieDate("Thursday, 01-Jan-70 00:00:00 GMT")->date().year(), 1970);
    EXPECT_EQ(ApiClientCookieJar::parseCookieDate("Monday, 01-Jan-69 00:00:00 GMT")->date().year(), 2069);
    EXPECT_FALSE(ApiClientCookieJar::parseCookieDate("tomorrow").has_value());

    const QString host = "a.test";
    EXPECT_EQ(
        jar.parseSetCookie("s=V; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", host, "x")->expiresAt,
        std::optional<QDateTime>(kNow.addSecs(60)));
    EXPECT_EQ(jar.parseSetCookie("s=V; Max-Age=60; Max-Age=soon", host, "x")->expiresAt, std::nullopt);
    EXPECT_GT(*jar.parseSetCookie("s=V; Max-Age=9223372036854775807", host, "x")->expiresAt,
              kNow.addYears(50));
    EXPECT_LT(*jar.parseSetCookie("s=V; Max-Age=-9223372036854775808", host, "x")->expiresAt, kNow);

    setCookies("https://a.test/", "old=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_TRUE(jar.cookies().isEmpty());
    setCookies("https://a.test/", "sid=1\nkeep=2");
    EXPECT_EQ(jar.cookies().size(), 2);
    setCookies("https://a.test/", "sid=; Max-Age=0");
    EXPECT_EQ(cookieHeader("https://a.test/"), "keep=2");
    setCookies("https://a.test/", "short=1; Max-Age=10");
    now = kNow.addSecs(10); // expiring exactly now: not sent, and gone
    EXPECT_EQ(cookieHeader("https://a.test/"), "keep=2");
    EXPECT_EQ(jar.cookies().size(), 1);
}

TEST_F(CookieJarTest, CookieSelectionOrderAndScopes) {
    setCookies("https://api.shop.test/", "host=1");
    setCookies("https://api.shop.test/", "dom=2; Domain=shop.test", QString(" Shop.Test "));
    EXPECT_EQ(cookieHeader("https://api.shop.test/", QString("shop.test")), "dom=2");
    EXPECT_EQ(cookieHeader("https://eu.shop.test/", QString("shop.test")), "dom=2");
    EXPECT_EQ(cookieHeader("https://api.shop.test/"), "host=1");
    EXPECT_EQ(cookieHeader("https://eu.api.shop.test/", QString("  ")), "<none>");
    EXPECT_EQ(cookieHeader("https://badshop.test/", QString("shop.test")), "<none>");

    ApiClientCookieJar paths([this] { return now; });
    paths.capture(response({{"set-cookie", "p=1; Path=/api"}}), "https://p.test/", std::nullopt);
    for (const auto& [url, sent] : std::vector<std::pair<QString, bool>>{{"https://p.test/api", true},
                                                                         {"https://p.test/api/list", true},
                                                                         {"https://p.test/apix", false},
                                                                         {"https://p.test/", false}}) {
        QList<KVRow> rows;
        paths.applyCookies(rows, url, std::nullopt);
        EXPECT_EQ(!rows.isEmpty(), sent) << url.toStdString();
    }

    setCookies("http://o.test/",
               "a=1\nb=2; Path=/app\nsid=x\nSID=y; Path=/app\nA=3; Path=/app\nsec=1; Secure");
    EXPECT_EQ(cookieHeader("https://o.test/app/x"), "A=3; b=2; SID=y; sec=1");
    EXPECT_EQ(cookieHeader("http://o.test/app/x"), "A=3; b=2; SID=y");
}

TEST_F(CookieJarTest, OwnCookieRowWinsAndDisabledRowDoesNot) {
    setCookies("https://a.test/", "s=1");
    EXPECT_EQ(cookieHeader("https://a.test/", std::nullopt, {KVRow::make("cookie", "mine")}), "mine");
    QList<KVRow> rows{KVRow::make("Cookie", "off", false)};
    jar.applyCookies(rows, "https://a.test/", std::nullopt);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value, "s=1");
    QList<KVRow> untouched{KVRow::make("x", "1")};
    jar.applyCookies(untouched, "/relative", std::nullopt);
    jar.applyAuthHeaders(untouched, "{{base}}/x", std::nullopt);
    EXPECT_FALSE(jar.applySessionToken(untouched, "not a url", std::nullopt).has_value());
    EXPECT_EQ(untouched.size(), 1);
}

TEST_F(CookieJarTest, BaseDomainIsTheRegistrableDomain) {
    const std::pair<QString, QString> cases[] = {
        {"localhost", "localhost"},     {"192.168.1.10", "192.168.1.10"}, {"999.1.1.1", "999.1.1.1"},
        {"intranet", "intranet"},       {"a..shop.test", "shop.test"},    {"api.shop.co.uk", "shop.co.uk"},
        {"eu.api.shop.com", "shop.com"}};
    for (const auto& [host, base] : cases)
        EXPECT_EQ(ApiClientCookieJar::baseDomain(host), base) << host.toStdString();
}

TEST_F(CookieJarTest, TokensFromHeadersAndBodies) {
    using J = ApiClientCookieJar;
    EXPECT_EQ(J::authHeaderFromResponse(response({{"Authorization", "  Bearer T  "}}))->second, "Bearer T");
    EXPECT_EQ(J::authHeaderFromResponse(response({{"Authorization", " "}, {"X-Auth-Token", "T"}}))->second,
              "Bearer T");
    EXPECT_EQ(J::authHeaderFromResponse(response({{"X-Access-Token", "bearer T"}}))->second, "bearer T");
    EXPECT_EQ(J::authHeaderFromResponse(response({}, R"({"data":{"access_token":"12345678"}})"))->second,
              "Bearer 12345678");
    EXPECT_FALSE(J::authHeaderFromResponse(response({}, R"({"access_token":"12345"})")).has_value());
    EXPECT_FALSE(J::authHeaderFromResponse(response({}, R"({"token":123456789})")).has_value());
    EXPECT_FALSE(J::authHeaderFromResponse(response({}, "\xff\xfe")).has_value());
    EXPECT_EQ(J::sessionTokenFromResponse(response({{"X-User-Token", "ab"}})), std::optional<QString>("ab"));
    EXPECT_EQ(J::userTokenFromResponse(response({}, R"({"user":{"sessionToken":"x"}})")),
              std::optional<QString>("x"));
    EXPECT_EQ(J::userTokenFromResponse(response({}, R"({"SessionToken":"y"})")), std::optional<QString>("y"));
    EXPECT_EQ(J::userTokenFromResponse(response({}, R"([{"my_user_token":"z"}])")),
              std::optional<QString>("z"));
}

TEST_F(CookieJarTest, CaptureStoresAndLogsTheSessionToken) {
    StdoutCapture out;
    const auto token = jar.capture(response({}, R"({"data":{"access_token":"abcdefgh"}})"),
                                   "https://api.shop.co.uk/login", QString(" Shop "));
    EXPECT_EQ(token, std::optional<QString>("abcdefgh"));
    EXPECT_TRUE(out.text().contains(
        "[Quenloft][API Client][Session] token captured for scope=shop domain=shop.co.uk"));
    ASSERT_EQ(jar.authHeaders().size(), 2);
    EXPECT_EQ(jar.authHeaders()[0].headerKey, "Authorization");
    EXPECT_EQ(jar.authHeaders()[0].headerValue, "Bearer abcdefgh");
    EXPECT_EQ(jar.authHeaders()[1].headerKey, "x-user-token");
    EXPECT_EQ(jar.sessionTokens()[0].domain, "shop.co.uk");

    // Another host of the same registrable domain replaces both.
    jar.capture(response({{"x-user-token", "second"}}), "https://eu.shop.co.uk/", QString("shop"));
    ASSERT_EQ(jar.sessionTokens().size(), 1);
    EXPECT_EQ(jar.sessionTokens()[0].token, "second");
    EXPECT_EQ(jar.authHeaders().size(), 2);
    EXPECT_EQ(jar.authHeaders()[1].headerValue, "second");

    // Nothing learnt for a URL without a host.
    jar.capture(response({{"Set-Cookie", "a=1"}, {"X-User-Token", "t"}}), "/login", QString("shop"));
    EXPECT_TRUE(jar.cookies().isEmpty());
    EXPECT_EQ(jar.sessionTokens()[0].token, "second");
}

TEST_F(CookieJarTest, ApplyingTokensAndAuthHeaders) {
    jar.capture(response({{"X-User-Token", "T"}}), "https://api.shop.test/", QString("shop"));
    QList<KVRow> rows{KVRow::make("Authorization", "Bearer old"),
                      KVRow::make("X-Auth-Token", "x"),
                      KVRow::make("token", "keep", false),
                      KVRow::make("authorization", "Basic YWRhOg=="),
                      KVRow::make("Authorization", "{{session_token}}"),
                      KVRow::make("Authorization", "")};
    EXPECT_EQ(jar.applySessionToken(rows, "https://api.shop.test/x", QString("SHOP")),
              std::optional<QString>("T"));
    EXPECT_EQ(rowPairs(rows), (QList<KVPair>{{"Authorization", "Bearer T"},
                                             {"X-Auth-Token", "T"},
                                             {"token", "keep"},
                                             {"authorization", "Basic YWRhOg=="},
                                             {"Authorization", "Bearer T"},
                                             {"Authorization", "Bearer T"}}));
    QList<KVRow> none;
    EXPECT_EQ(jar.applySessionToken(none, "https://shop.test/", QString("shop")),
              std::optional<QString>("T"));
    EXPECT_FALSE(jar.applySessionToken(none, "https://api.shop.test/", std::nullopt).has_value());
    // Learnt over https: not sent over plain http.
    EXPECT_FALSE(jar.applySessionToken(none, "http://api.shop.test/", QString("shop")).has_value());
    jar.applyAuthHeaders(none, "http://api.shop.test/", QString("shop"));
    EXPECT_TRUE(none.isEmpty());

    QList<KVRow> withAuth{KVRow::make("authorization", "mine")};
    jar.applyAuthHeaders(withAuth, "https://api.shop.test/", QString("shop"));
    EXPECT_EQ(withAuth.size(), 1);
    QList<KVRow> disabled{KVRow::make("X-User-Token", "old", false), KVRow::make("a", "b")};
    jar.applyAuthHeaders(disabled, "https://api.shop.test/", QString("shop"));
    EXPECT_EQ(rowPairs(disabled), (QList<KVPair>{{"a", "b"}, {"x-user-token", "T"}}));

    jar.capture(response({{"X-User-Token", "U"}}), "https://b.test/", std::nullopt);
    QList<KVRow> bearer{KVRow::make("authorization", "")};
    ApiClientCookieJar prefixed([this] { return now; });
    prefixed.capture(response({{"X-User-Token", "BEARER abc"}}), "https://b.test/", std::nullopt);
    prefixed.applySessionToken(bearer, "https://b.test/", std::nullopt);
    EXPECT_EQ(bearer[0].value, "BEARER abc");
}

} // namespace
