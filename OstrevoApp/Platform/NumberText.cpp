#include "Platform/NumberText.h"

#include <QRegularExpression>

namespace Platform {

namespace {

// The locale's long time format without its time zone ("h:mm:ss AP", "HH:mm:ss"); milliseconds go right
// after the seconds, behind the locale's decimal separator.
QString timeFormat(const QLocale& locale, bool withMilliseconds) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?\\s*"));
    format.replace(zone, QStringLiteral(" "));
    format = format.trimmed();
    if (!format.contains(QLatin1String("ss"))) {
        format = locale.timeFormat(QLocale::ShortFormat);
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0) {
            format.insert(minutes + 2, QStringLiteral(":ss"));
        }
    }
    if (withMilliseconds) {
        const qsizetype seconds = format.indexOf(QLatin1String("ss"));
        if (seconds >= 0) {
            format.insert(seconds + 2, QLatin1Char('\'') + locale.decimalPoint() + QStringLiteral("'zzz"));
        }
    }
    return format;
}

} // namespace

QLocale shownLocale() {
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return locale;
}

QString countText(qint64 count) {
    return shownLocale().toString(count);
}

QString byteSizeText(qint64 bytes) {
    // Never above four digits before the unit, so no grouping: "1023 B", "1024,0 KB".
    QLocale locale = shownLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    constexpr double kilo = 1024.0;
    if (bytes < 1024) {
        return locale.toString(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return locale.toString(double(bytes) / kilo, 'f', 1) + QStringLiteral(" KB");
    }
    if (bytes < 1024LL * 1024 * 1024) {
        return locale.toString(double(bytes) / (kilo * kilo), 'f', 1) + QStringLiteral(" MB");
    }
    return locale.toString(double(bytes) / (kilo * kilo * kilo), 'f', 1) + QStringLiteral(" GB");
}

QString durationText(qint64 milliseconds) {
    return shownLocale().toString(milliseconds) + QStringLiteral(" ms");
}

QString timeOfDayText(const QDateTime& time, bool withMilliseconds) {
    const QLocale locale = shownLocale();
    return locale.toString(time.toLocalTime(), timeFormat(locale, withMilliseconds));
}

QString dateTimeText(const QDateTime& time) {
    const QLocale locale = shownLocale();
    const QDateTime local = time.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local, timeFormat(locale, true));
}

} // namespace Platform
