#pragma once

#include "Traffic/TrafficEntry.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Derived values of a captured exchange that the traffic list, its rows, sort and filters and the inspector
// compute. All are pure except normalized(), which asks the core.

// "Completed", "Not Found", "Breakpoint cancelled", ... as the status column shows it.
QString statusLabel(const TrafficHead& entry);

// The core's reason phrase for a 502 given because the origin's certificate did not verify.
inline constexpr const char* untrustedCertificateReason = "Untrusted Certificate";
// What the engine appends to the status text of an exchange whose client went away before it was answered.
inline constexpr const char* clientLeftSuffix = " (client closed the connection)";
// For such an exchange, which host's certificate failed and where to trust its authority; else empty.
QString untrustedCertificateHint(const TrafficHead& entry);

// One of "orange", "gray", "green", "blue", "red".
QString statusColorName(const TrafficHead& entry);

bool isMobileClient(const TrafficHead& entry);

// Lower-cased host without its port, from the entry's host, else from its URL; possibly empty.
QString displayHost(const TrafficHead& entry);

bool isGraphQL(const TrafficHead& entry);
bool isGrpc(const TrafficHead& entry);
bool isRestApi(const TrafficHead& entry);

// Display text of a body: none when empty, a placeholder for non-UTF-8 bytes, pretty JSON with sorted keys
// for a JSON object or array, else the text itself.
std::optional<QString> bodyText(const HttpRequest& request);
std::optional<QString> bodyText(const HttpResponse& response);
std::optional<QString> bodyText(const QByteArray& body);

// The response as the core normalises it (decoded body, framing headers fixed); the given response when the
// core answers nothing usable.
HttpResponse normalized(const HttpResponse& response);

// The one formatter of request times in the traffic list: the time of day to the second as the user's locale
// writes it ("2:39:18 PM", "14:39:18"), in the user's time zone.
class TrafficTimeFormatter {
public:
    QString string(const QDateTime& date) const;
    // A request timestamp in milliseconds since 1970.
    QString stringFromTimestamp(quint64 milliseconds) const;
};

const TrafficTimeFormatter& trafficTimeFormatter();
