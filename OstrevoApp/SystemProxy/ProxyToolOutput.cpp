#include "SystemProxy/ProxyToolOutput.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// "Key : value" per line; the first line whose key is exactly key gives its trimmed value.
std::optional<QString> lineValue(const QString& output, const QString& key) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.left(colon).trimmed() != key) {
            continue;
        }
        return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> ProxyToolOutput::scutilIntValue(const QString& output, const QString& key) {
    const auto text = lineValue(output, key);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!text || !digits.match(*text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> ProxyToolOutput::scutilStringValue(const QString& output, const QString& key) {
    const auto text = lineValue(output, key);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool ProxyToolOutput::scutilProxyMatches(const QString& output, const QString& host, const QString& port) {
    auto portText = [&](const char* key) -> QString {
        const auto value = scutilIntValue(output, QLatin1String(key));
        return value ? QString::number(*value) : QString();
    };
    return scutilIntValue(output, QStringLiteral("HTTPEnable")) == 1 &&
           scutilIntValue(output, QStringLiteral("HTTPSEnable")) == 1 &&
           scutilStringValue(output, QStringLiteral("HTTPProxy")) == host &&
           scutilStringValue(output, QStringLiteral("HTTPSProxy")) == host && portText("HTTPPort") == port &&
           portText("HTTPSPort") == port;
}

ServiceProxySetting ProxyToolOutput::parseNetworksetupProxy(const QString& output) {
    ServiceProxySetting setting;
    setting.enabled = lineValue(output, QStringLiteral("Enabled")) == QLatin1String("Yes");
    setting.server = lineValue(output, QStringLiteral("Server")).value_or(QString());
    setting.port = lineValue(output, QStringLiteral("Port")).value_or(QString());
    return setting;
}

bool ProxyToolOutput::networksetupProxyMatches(const QString& output, const QString& host,
                                               const QString& port) {
    const ServiceProxySetting setting = parseNetworksetupProxy(output);
    return setting.enabled && setting.server == host && setting.port == port;
}

std::optional<QString> ProxyToolOutput::addressFromIfconfig(const QString& output) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("inet ")) || line.contains(QLatin1String("127.0.0.1"))) {
            continue;
        }
        // Split at any white space: ifconfig indents its address lines with a tab.
        const QStringList pieces = line.split(whiteSpace, Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            if (pieces[i] == QLatin1String("inet") && pieces[i + 1] != QLatin1String("127.0.0.1") &&
                pieces[i + 1].contains(QLatin1Char('.'))) {
                return pieces[i + 1];
            }
        }
    }
    return std::nullopt;
}

bool ProxyToolOutput::looksSuccessful(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.startsWith(QLatin1String("XPC:"))) {
        return false;
    }
    const QString lower = trimmed.toLower();
    for (const char* marker :
         {"failed to run command", "** error", "error: unable", "exited with status", "not authorized"}) {
        if (lower.contains(QLatin1String(marker))) {
            return false;
        }
    }
    return true;
}
