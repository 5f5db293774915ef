#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Every number, size, duration and time the window shows is written here, in the user's locale, so one kind
// reads the same wherever it appears.
namespace Platform {

// The locale texts are written in: the default one, with US English standing in for the bare C locale a
// session without LANG has.
QLocale shownLocale();

// A count, grouped by the locale ("5,000", "5.000").
QString countText(qint64 count);

// A byte count: "512 B", "66.9 KB", "1.2 MB", with the locale's decimal separator ("66,9 KB").
QString byteSizeText(qint64 bytes);

// A duration in whole milliseconds: "908 ms", "20,017 ms" ("20.017 ms" in German).
QString durationText(qint64 milliseconds);

// A time of day to the second, in local time, as the locale writes it: "2:39:18 PM", "14:39:18"; with
// milliseconds after the seconds: "2:39:18.366 PM", "14:39:18,366".
QString timeOfDayText(const QDateTime& time, bool withMilliseconds = false);

// A date and time to the millisecond: the locale's short date before the time of day.
QString dateTimeText(const QDateTime& time);

} // namespace Platform
