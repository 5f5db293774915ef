#include "TrafficList/Model/TrafficColumns.h"

#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/TrafficTableRow.h"

#include <QCollator>
#include <QLocale>

#include <utility>

namespace {

// Rows of one snapshot share their strings; copies decoded apart compare by content.
inline bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// The outcome every status cell draws from: the response's presence, code and text, and a cancelled pause.
inline bool sameOutcome(const TrafficHead& a, const TrafficHead& b) {
    if (a.breakpointUserAbort != b.breakpointUserAbort || a.response.has_value() != b.response.has_value()) {
        return false;
    }
    return !a.response || (a.response->statusCode == b.response->statusCode &&
                           sameText(a.response->statusText, b.response->statusText));
}

// Natural, case-insensitive, locale-aware order: "GET" and "get" tie, "item2" goes before "item10".
int localizedStandardCompare(const QString& a, const QString& b) {
    static const QCollator collator = [] {
        QLocale locale;
        // The C locale's collation is plain code-unit order, which ignores both options below.
        if (locale.language() == QLocale::C) {
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        }
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int result = collator.compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

template <typename T> int compareNumbers(T a, T b) {
    return a == b ? 0 : (a > b ? 1 : -1);
}

int statusRank(const TrafficHead& entry) {
    if (!entry.response) {
        return 0;
    }
    const QString name = statusColorName(entry);
    if (name == QLatin1String("green")) {
        return 1;
    }
    if (name == QLatin1String("blue")) {
        return 2;
    }
    if (name == QLatin1String("orange")) {
        return 3;
    }
    if (name == QLatin1String("red")) {
        return 4;
    }
    return 5;
}

// The status dot: its colour, and a tooltip that names the host of an untrusted certificate.
QString dotText(const TrafficRowTexts&) {
    return QStringLiteral("\u25CF");
}
bool dotShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return sameOutcome(a, b) && sameText(a.host, b.host);
}
int dotOrder(const TrafficHead& a, const TrafficHead& b) {
    if (a.response && !b.response) {
        return 1;
    }
    if (!a.response && !b.response) {
        return 0;
    }
    return compareNumbers(statusRank(a), statusRank(b));
}

QString urlText(const TrafficRowTexts& texts) {
    return texts.url;
}
bool urlShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return sameText(a.request.url, b.request.url);
}

QString clientText(const TrafficRowTexts& texts) {
    return texts.clientName;
}
bool clientShowsSame(const TrafficHead& a, const TrafficHead& b) {
    if (a.appName != b.appName) {
        return false;
    }
    // Without an app name the client is read from the request's headers.
    return (a.appName && !a.appName->isEmpty()) || a.clientName() == b.clientName();
}
int clientOrder(const TrafficHead& a, const TrafficHead& b) {
    return localizedStandardCompare(a.clientName(), b.clientName());
}

QString methodText(const TrafficRowTexts& texts) {
    return texts.method;
}
bool methodShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return sameText(a.request.method, b.request.method);
}
int methodOrder(const TrafficHead& a, const TrafficHead& b) {
    return localizedStandardCompare(a.request.method, b.request.method);
}

// The status label, its WebSocket and Map Local forms, and the untrusted-certificate tooltip.
QString statusTextText(const TrafficRowTexts& texts) {
    return texts.statusText;
}
bool statusTextShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return a.isWebSocket == b.isWebSocket && a.mapLocal == b.mapLocal && sameOutcome(a, b) &&
           sameText(a.host, b.host);
}

QString codeText(const TrafficRowTexts& texts) {
    return texts.statusCode;
}
bool codeShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return sameOutcome(a, b);
}
int codeOrder(const TrafficHead& a, const TrafficHead& b) {
    if (a.response && !b.response) {
        return -1;
    }
    if (!a.response && !b.response) {
        return 0;
    }
    const quint64 left = a.response ? a.response->statusCode : 999999;
    const quint64 right = b.response ? b.response->statusCode : 999999;
    return compareNumbers(left, right);
}

// The time, and the breakpoint glyph and tooltip, which follow the row's marks rather than the exchange.
QString timeText(const TrafficRowTexts& texts) {
    return texts.time;
}
bool timeShowsSame(const TrafficHead& a, const TrafficHead& b) {
    return a.request.timestamp == b.request.timestamp;
}
int timeOrder(const TrafficHead& a, const TrafficHead& b) {
    return compareNumbers(a.request.timestamp, b.request.timestamp);
}

constexpr std::array<TrafficColumnSpec, trafficColumnCount> columns = {{
    {TrafficColumn::status, "", 20, 18, dotText, dotShowsSame, dotOrder},
    {TrafficColumn::url, "URL", 500, 120, urlText, urlShowsSame, nullptr},
    {TrafficColumn::client, "Client", 100, 70, clientText, clientShowsSame, clientOrder},
    {TrafficColumn::method, "Method", 72, 52, methodText, methodShowsSame, methodOrder},
    {TrafficColumn::statusText, "Status", 100, 72, statusTextText, statusTextShowsSame, nullptr},
    {TrafficColumn::code, "Code", 52, 40, codeText, codeShowsSame, codeOrder},
    {TrafficColumn::time, "Time", 92, 72, timeText, timeShowsSame, timeOrder},
}};

constexpr bool inTableOrder() {
    for (int i = 0; i < trafficColumnCount; ++i) {
        if (trafficColumnIndex(columns[std::size_t(i)].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inTableOrder(), "a column's id is its index in the table");

template <std::size_t... I>
inline bool everyColumnShowsSame(const TrafficHead& a, const TrafficHead& b, std::index_sequence<I...>) {
    // Unrolled over the constant table, so each comparison is inlined: this runs for every row of a list.
    return (columns[I].showsSame(a, b) && ...);
}

} // namespace

const std::array<TrafficColumnSpec, trafficColumnCount>& trafficColumns() {
    return columns;
}

const TrafficColumnSpec& trafficColumn(TrafficColumn column) {
    return columns[std::size_t(trafficColumnIndex(column))];
}

const TrafficColumnSpec* trafficColumnAt(int index) {
    return index >= 0 && index < trafficColumnCount ? &columns[std::size_t(index)] : nullptr;
}

bool trafficRowsLookSame(const TrafficHead& a, const TrafficHead& b) {
    return a.id == b.id && everyColumnShowsSame(a, b, std::make_index_sequence<trafficColumnCount>());
}
