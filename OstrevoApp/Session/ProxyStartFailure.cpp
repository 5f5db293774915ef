#include "Session/ProxyStartFailure.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace {

// The engine names the port and adds the system's reason, which follows the user's language.
bool isSystemReason(const QString& reason, int error, const char* english) {
    return reason == QString::fromLocal8Bit(std::strerror(error)) || reason == QLatin1String(english);
}

} // namespace

std::optional<ProxyStartFailure> ProxyStartFailure::fromErrorMessage(const std::optional<QString>& message) {
    if (!message || message->trimmed().isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression listenError(QStringLiteral("^Could not listen on port (\\d+): (.*)$"));
    const QRegularExpressionMatch match = listenError.match(message->trimmed());
    if (!match.hasMatch()) {
        return ProxyStartFailure{QStringLiteral("Not listening"), message->trimmed()};
    }
    const QString port = match.captured(1);
    const QString reason = match.captured(2).trimmed();
    if (isSystemReason(reason, EADDRINUSE, "Address already in use")) {
        return ProxyStartFailure{
            QStringLiteral("Port %1 in use").arg(port),
            QStringLiteral(
                "Not capturing: port %1 is in use by another program or by another user on this "
                "computer. Quit the other program, or ask the other user to quit Quenloft, then start "
                "capturing again.")
                .arg(port)};
    }
    if (isSystemReason(reason, EACCES, "Permission denied")) {
        return ProxyStartFailure{
            QStringLiteral("Port %1 not allowed").arg(port),
            QStringLiteral("Not capturing: this computer does not allow Quenloft to listen on port %1.")
                .arg(port)};
    }
    return ProxyStartFailure{
        QStringLiteral("Cannot listen on port %1").arg(port),
        QStringLiteral("Not capturing: Quenloft could not listen on port %1 (%2).").arg(port, reason)};
}
