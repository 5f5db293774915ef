#include "ApiClient/Execution/RequestError.h"

#include <QList>

RequestError RequestError::bodyTooLarge(std::int64_t size, std::int64_t maximum) {
    RequestError error(Kind::bodyTooLarge, {});
    error.size_ = size;
    error.maximum_ = maximum;
    return error;
}

RequestError RequestError::fromCoreErrorText(const QString& text) {
    if (text.contains(QLatin1String("Timeout"))) {
        return timeout();
    }
    if (text.contains(QLatin1String("SSL")) || text.contains(QLatin1String("TLS"))) {
        return sslError(text);
    }
    if (text.contains(QLatin1String("Invalid URL"))) {
        return invalidUrl(text);
    }
    if (text.contains(QLatin1String("Body too large"))) {
        // Runs of ASCII digits, size first and limit second; runs that overflow are skipped.
        QList<std::int64_t> numbers;
        QString run;
        auto flush = [&] {
            if (!run.isEmpty()) {
                bool ok = false;
                const qint64 value = run.toLongLong(&ok);
                if (ok) {
                    numbers.append(value);
                }
                run.clear();
            }
        };
        for (const QChar c : text) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                run.append(c);
            } else {
                flush();
            }
        }
        flush();
        if (numbers.size() >= 2) {
            return bodyTooLarge(numbers[0], numbers[1]);
        }
        return executionError(text);
    }
    if (text.contains(QLatin1String("Network"))) {
        return networkError(text);
    }
    return executionError(text);
}

QString RequestError::errorDescription() const {
    switch (kind_) {
    case Kind::serializationError:
        return QStringLiteral("Serialization error: ") + text_;
    case Kind::executionError:
        return QStringLiteral("Execution error: ") + text_;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + text_;
    case Kind::sslError:
        return QStringLiteral("SSL error: ") + text_;
    case Kind::invalidUrl:
        return QStringLiteral("Invalid URL: ") + text_;
    case Kind::bodyTooLarge:
        return QStringLiteral("Body too large: %1 bytes (max: %2 bytes)").arg(size_).arg(maximum_);
    case Kind::notInitialized:
        return QStringLiteral("Request executor not initialized");
    case Kind::timeout:
        return QStringLiteral("Request timeout");
    }
    return {};
}
