#include "TrafficFiles/RulePackDates.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 referenceEpochSeconds = 978307200; // 2001-01-01T00:00:00Z
constexpr qint64 firstEpochSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr qint64 lastEpochSeconds = 253402300799;   // 9999-12-31T23:59:59Z

// Digits at [from, from + count), or -1.
int digitsAt(const QString& text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QString rulePackDateText(const QDateTime& date) {
    const qint64 seconds = std::clamp(date.toSecsSinceEpoch(), firstEpochSeconds, lastEpochSeconds);
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                             time.hour(), time.minute(), time.second());
}

std::optional<QDateTime> rulePackDateFromText(const QString& text) {
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    const auto at = [&](int i, char c) { return text.at(i) == QLatin1Char(c); };
    if (!at(4, '-') || !at(7, '-') || !at(10, 'T') || !at(13, ':') || !at(16, ':')) {
        return std::nullopt;
    }
    const QDate day(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (!day.isValid() || !QTime::isValid(hour, minute, second)) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (!at(19, 'Z')) {
            return std::nullopt;
        }
    } else {
        const int offsetHours = digitsAt(text, 20, 2);
        const int offsetMinutes = digitsAt(text, 23, 2);
        if ((!at(19, '+') && !at(19, '-')) || !at(22, ':') || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (at(19, '-') ? -1 : 1);
    }
    const qint64 seconds =
        QDateTime(day, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch() - offsetSeconds;
    if (seconds < firstEpochSeconds || seconds > lastEpochSeconds) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

double rulePackReferenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceEpochSeconds * 1000) / 1000.0;
}

QDateTime rulePackDateFromReferenceSeconds(double seconds) {
    const double whole = std::isfinite(seconds) ? std::floor(seconds) : 0.0;
    const double epoch = std::clamp(whole + double(referenceEpochSeconds), double(firstEpochSeconds),
                                    double(lastEpochSeconds));
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch), Qt::UTC);
}

QDateTime readRulePackDate(const Platform::JsonObjectReader& reader, const char* key) {
    const nlohmann::json& value = reader.required(key);
    std::optional<QDateTime> date;
    if (value.is_string()) {
        date = rulePackDateFromText(QString::fromStdString(value.get_ref<const std::string&>()));
    }
    if (!date) {
        Platform::JsonObjectReader::fail(reader.pathOf(key),
                                         QStringLiteral("expected a date such as \"2026-01-31T09:05:00Z\""));
    }
    return *date;
}
