#include "Traffic/TrafficEntryDisplay.h"

#include "CoreClient/CoreString.h"
#include "Platform/NumberText.h"
#include "Traffic/StatusReason.h"

#include "ostrevo_core.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace {

QString headerLower(const std::optional<QString>& value) {
    return value ? value->toLower() : QString();
}

QString requestHeaderLower(const TrafficHead& entry, const char* name) {
    return headerLower(entry.request.headerValue(QString::fromLatin1(name)));
}

bool marksCancelledBreakpoint(const QString& statusText) {
    if (statusText.trimmed().compare(QStringLiteral("Breakpoint Cancelled"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return statusText.contains(QStringLiteral("breakpoint"), Qt::CaseInsensitive) &&
           statusText.contains(QStringLiteral("cancel"), Qt::CaseInsensitive);
}

// The first non-empty run between separators; the text itself when there is none.
QString firstSegment(const QString& text, QChar separator) {
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    return parts.isEmpty() ? text : parts.first();
}

QString withoutPort(const QString& host) {
    if (host.startsWith(QLatin1Char('['))) {
        return host;
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return host;
    }
    const QStringView port = QStringView(host).mid(colon + 1);
    if (port.isEmpty()) {
        return host;
    }
    for (QChar c : port) {
        if (!c.isNumber()) {
            return host;
        }
    }
    return host.left(colon);
}

bool looksLikeGraphQL(const QString& text) {
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("/graphql"))) {
        return true;
    }
    static const QRegularExpression separators(QStringLiteral("[/?#]"));
    const QStringList pieces = lower.split(separators, Qt::SkipEmptyParts);
    return pieces.contains(QStringLiteral("graphql"));
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString untrustedCertificateHint(const TrafficHead& entry) {
    if (!entry.response || entry.response->statusCode != 502 ||
        entry.response->statusText != QLatin1String(untrustedCertificateReason)) {
        return {};
    }
    return QStringLiteral("The certificate of %1 is not trusted. If it comes from a certificate authority of your "
                          "own (a company or mkcert CA), add that authority in Setup \u2192 Custom Certificates.")
        .arg(displayHost(entry));
}

QString statusLabel(const TrafficHead& entry) {
    if (entry.breakpointUserAbort) {
        return QStringLiteral("Breakpoint cancelled");
    }
    if (!entry.response) {
        return QStringLiteral("Pending");
    }
    // A stream or a long download: its status code says nothing about how it ends.
    if (entry.receiving) {
        return QStringLiteral("Receiving\u2026");
    }
    const HttpResponse& response = *entry.response;
    // The engine marks an exchange whose client hung up before it was answered (a paused one too) this way;
    // its status code is the origin's, which must not read as a completed exchange.
    if (response.statusText.endsWith(QLatin1String(clientLeftSuffix))) {
        return QStringLiteral("Client left");
    }
    switch (response.statusCode) {
    case 200:
    case 204:
        return QStringLiteral("Completed");
    case 201:
    case 304:
    case 400:
    case 401:
    case 403:
    case 404:
    case 503:
        return reasonPhraseOf(response.statusCode, {});
    case 500:
        return marksCancelledBreakpoint(response.statusText) ? QStringLiteral("Breakpoint cancelled")
                                                             : QStringLiteral("Server Error");
    case 502:
        return response.statusText == QLatin1String(untrustedCertificateReason) ? response.statusText.text()
                                                                                : reasonPhraseOf(502, {});
    case 999:
        return QStringLiteral("Breakpoint cancelled");
    default:
        return response.statusText.isEmpty() ? QStringLiteral("Completed") : response.statusText.text();
    }
}

QString statusColorName(const TrafficHead& entry) {
    if (entry.breakpointUserAbort) {
        return QStringLiteral("orange");
    }
    if (!entry.response) {
        return QStringLiteral("gray");
    }
    const int code = entry.response->statusCode;
    if (code >= 200 && code <= 299) {
        return QStringLiteral("green");
    }
    if (code >= 300 && code <= 399) {
        return QStringLiteral("blue");
    }
    if (code >= 400 && code <= 499) {
        return QStringLiteral("orange");
    }
    if (code >= 500 && code <= 599) {
        return QStringLiteral("red");
    }
    if (code == 999) {
        return QStringLiteral("orange");
    }
    if (code == 0 && entry.response->statusText.startsWith(QLatin1String("SSL "))) {
        return QStringLiteral("orange");
    }
    return QStringLiteral("gray");
}

bool isMobileClient(const TrafficHead& entry) {
    const QString agent = requestHeaderLower(entry, "user-agent");
    if (containsAny(agent, {"iphone", "ipad", "ipod", "cfnetwork"})) {
        return true;
    }
    return agent.contains(QLatin1String("mobile/")) && agent.contains(QLatin1String("safari/"));
}

QString displayHost(const TrafficHead& entry) {
    const QString host = entry.host.trimmed().toLower();
    if (!host.isEmpty()) {
        return withoutPort(host);
    }
    const QString url = entry.request.url.trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid()) {
        QString urlHost = parsed.host().trimmed().toLower();
        if (!urlHost.isEmpty()) {
            // The parser drops the brackets of an IPv6 literal; put them back so that the port rule does not
            // take the last group of the address for a port.
            if (urlHost.contains(QLatin1Char(':'))) {
                return QLatin1Char('[') + urlHost + QLatin1Char(']');
            }
            return withoutPort(urlHost);
        }
    }
    if (!url.contains(QLatin1String("://"))) {
        const QString candidate =
            firstSegment(firstSegment(firstSegment(url, QLatin1Char('?')), QLatin1Char('/')),
                         QLatin1Char(':'))
                .trimmed()
                .toLower();
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return QString();
}

bool isGrpc(const TrafficHead& entry) {
    return requestHeaderLower(entry, "content-type").contains(QLatin1String("application/grpc"));
}

bool isGraphQL(const TrafficHead& entry) {
    const HttpRequest& request = entry.request;
    if (looksLikeGraphQL(request.path) || looksLikeGraphQL(request.url)) {
        return true;
    }
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it) {
        const QString name = it.key().toLower();
        if (name.startsWith(QLatin1String("apollographql-")) || name.startsWith(QLatin1String("x-apollo-")) ||
            name.contains(QLatin1String("graphql"))) {
            return true;
        }
    }
    if (requestHeaderLower(entry, "content-type").contains(QLatin1String("application/graphql")) ||
        requestHeaderLower(entry, "accept").contains(QLatin1String("application/graphql"))) {
        return true;
    }
    const QStringList labels =
        firstSegment(entry.host, QLatin1Char(':')).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString& label : labels) {
        if (label.toLower() == QLatin1String("graphql")) {
            return true;
        }
    }
    if (entry.response) {
        const QString type = headerLower(entry.response->headerValue(QStringLiteral("content-type")));
        if (type.contains(QLatin1String("graphql-response+json"))) {
            return true;
        }
    }
    return false;
}

bool isRestApi(const TrafficHead& entry) {
    if (isGraphQL(entry) || isGrpc(entry)) {
        return false;
    }
    if (containsAny(requestHeaderLower(entry, "content-type"),
                    {"application/json", "application/xml", "text/xml", "application/soap+xml"})) {
        return true;
    }
    if (containsAny(requestHeaderLower(entry, "accept"),
                    {"application/json", "application/xml", "text/xml"})) {
        return true;
    }
    const QString& path = entry.request.path;
    if (path.contains(QLatin1String("/api/")) || path.startsWith(QLatin1String("/api"))) {
        return true;
    }
    const QString host = entry.host.trimmed().toLower();
    return !host.isEmpty() &&
           (host.contains(QLatin1String("-api.")) || host.contains(QLatin1String(".api.")) ||
            host.startsWith(QLatin1String("api.")) || host.startsWith(QLatin1String("ws.")));
}

std::optional<QString> bodyText(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return QStringLiteral("[Binary data: %1 bytes]").arg(body.size());
    }
    const auto parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) {
        // Objects keep their keys sorted, so the pretty form lists them in order.
        return QString::fromStdString(parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return text;
}

std::optional<QString> bodyText(const HttpRequest& request) {
    return bodyText(request.body);
}

std::optional<QString> bodyText(const HttpResponse& response) {
    return bodyText(response.body);
}

HttpResponse normalized(const HttpResponse& response) {
    const std::string json = response.toJson().dump();
    auto reply = takeCoreString(ostrevo_normalize_http_response_json(json.c_str()));
    if (!reply) {
        return response;
    }
    const auto parsed = nlohmann::json::parse(reply->constBegin(), reply->constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return response;
    }
    auto result = HttpResponse::fromJson(parsed);
    return result ? *result : response;
}

QString TrafficTimeFormatter::string(const QDateTime& date) const {
    return Platform::timeOfDayText(date);
}

QString TrafficTimeFormatter::stringFromTimestamp(quint64 milliseconds) const {
    return string(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds)));
}

const TrafficTimeFormatter& trafficTimeFormatter() {
    static const TrafficTimeFormatter formatter;
    return formatter;
}
