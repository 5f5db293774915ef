#include "Inspector/InspectorHelpers.h"

#include "Traffic/StatusReason.h"

#include <QColor>
#include <algorithm>
#include <vector>

QString httpReasonPhrase(qint64 code) {
    return reasonPhraseOf(code, QStringLiteral("Status"));
}

QColor statusCodeColor(quint16 code) {
    if (code >= 200 && code <= 299) {
        return QColor(0x34, 0xc7, 0x59);
    }
    if (code >= 300 && code <= 399) {
        return QColor(0x00, 0x7a, 0xff);
    }
    if ((code >= 400 && code <= 499) || code == 999) {
        return QColor(0xff, 0x95, 0x00);
    }
    if (code >= 500 && code <= 599) {
        return QColor(0xff, 0x3b, 0x30);
    }
    return QColor(0x8e, 0x8e, 0x93);
}

bool looksLikeJsonBody(const QString& text, const HeaderMap& headers) {
    QString type = headers.value(QStringLiteral("content-type"));
    if (!headers.contains(QStringLiteral("content-type"))) {
        type = headers.value(QStringLiteral("Content-Type"));
    }
    if (type.toLower().contains(QStringLiteral("json"))) {
        return true;
    }
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['));
}

QString rawValue(RequestDetailTab tab) {
    switch (tab) {
    case RequestDetailTab::header:
        return QStringLiteral("Header");
    case RequestDetailTab::body:
        return QStringLiteral("Body");
    case RequestDetailTab::raw:
        return QStringLiteral("Raw");
    case RequestDetailTab::curl:
        return QStringLiteral("cURL");
    }
    return {};
}

QString rawValue(ResponseDetailTab tab) {
    switch (tab) {
    case ResponseDetailTab::header:
        return QStringLiteral("Header");
    case ResponseDetailTab::body:
        return QStringLiteral("Body");
    case ResponseDetailTab::raw:
        return QStringLiteral("Raw");
    }
    return {};
}

QList<RequestDetailTab> allRequestTabs() {
    return {RequestDetailTab::header, RequestDetailTab::body, RequestDetailTab::raw, RequestDetailTab::curl};
}

QList<ResponseDetailTab> allResponseTabs() {
    return {ResponseDetailTab::header, ResponseDetailTab::body, ResponseDetailTab::raw};
}

std::optional<RequestDetailTab> requestTabFromText(const QString& text) {
    for (RequestDetailTab tab : allRequestTabs()) {
        if (rawValue(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

std::optional<ResponseDetailTab> responseTabFromText(const QString& text) {
    for (ResponseDetailTab tab : allResponseTabs()) {
        if (rawValue(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

RequestDetailTab selectedRequestTab(const QString& stored) {
    return requestTabFromText(stored).value_or(RequestDetailTab::header);
}

ResponseDetailTab selectedResponseTab(const QString& stored) {
    return responseTabFromText(stored).value_or(ResponseDetailTab::body);
}

double dividerAfterDrag(double start, double translation, double width) {
    if (width <= 0) {
        return start;
    }
    return std::max(kDividerMin, std::min(kDividerMax, start + translation / width));
}

QString entryChangeKey(const TrafficEntry& entry) {
    const auto& response = entry.response;
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(entry.id)
        .arg(response ? response->statusCode : 0)
        .arg(entry.durationMs.value_or(0))
        .arg(response ? qint64(response->body.size()) : qint64(-1))
        .arg(entry.request.body.size())
        .arg(response ? QStringLiteral("true") : QStringLiteral("false"));
}

bool fetchedEntryWorthApplying(const TrafficEntry& fetched, const TrafficEntry& current) {
    // A row of the list holds only some headers; the core's copy has them all, bodies or not.
    if (fetched.request.headers.size() > current.request.headers.size() ||
        (fetched.response && current.response &&
         fetched.response->headers.size() > current.response->headers.size())) {
        return true;
    }
    if (fetched.request.body.size() > current.request.body.size()) {
        return true;
    }
    if (fetched.response && !fetched.response->body.isEmpty() && !current.response) {
        return true;
    }
    return fetched.response && current.response &&
           fetched.response->body.size() > current.response->body.size();
}

bool responseNeedsRedecode(const TrafficEntry& base, const TrafficEntry& merged) {
    if (!merged.response) {
        return base.response.has_value();
    }
    if (!base.response) {
        return true;
    }
    return merged.response->body.size() != base.response->body.size() ||
           merged.response->statusCode != base.response->statusCode;
}

QList<HeaderPair> sortedResponseHeaders(const HeaderMap& headers) {
    // Each name lower-cased once rather than at every comparison: a paused response may hold 100,000.
    struct Item {
        QString lowerName;
        HeaderPair pair;
    };
    std::vector<Item> items;
    items.reserve(std::size_t(headers.size()));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        items.push_back({it.key().toLower(), {it.key(), it.value()}});
    }
    // Stable, so names equal once lower-cased keep the map's order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.lowerName < b.lowerName; });
    QList<HeaderPair> pairs;
    pairs.reserve(qsizetype(items.size()));
    for (Item& item : items) {
        pairs.append(std::move(item.pair));
    }
    return pairs;
}

QString nextCustomHeaderName(const HeaderMap& headers) {
    const QString base = QStringLiteral("X-Custom-Header");
    QString candidate = base;
    int counter = 1;
    while (headers.contains(candidate)) {
        ++counter;
        candidate = base + QLatin1Char('-') + QString::number(counter);
    }
    return candidate;
}

StatusCodeFieldInput parseStatusCodeField(const QString& typed) {
    StatusCodeFieldInput result;
    // Whole code points, so numerals outside the BMP are kept intact.
    for (char32_t c : typed.toUcs4()) {
        if (QChar::isNumber(c)) {
            result.kept += QString::fromUcs4(&c, 1);
        }
    }
    if (result.kept.isEmpty()) {
        return result;
    }
    quint32 value = 0;
    for (QChar c : result.kept) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return result;
        }
        value = value * 10 + quint32(c.unicode() - '0');
        if (value > 65535) {
            return result;
        }
    }
    result.code = quint16(value);
    return result;
}

bool isValidHeaderValue(const QString& value) {
    for (QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) {
            return false;
        }
    }
    return true;
}
