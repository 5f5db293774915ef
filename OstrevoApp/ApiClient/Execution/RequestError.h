#pragma once

#include <QString>

#include <cstdint>

// Why a request sent by the application got no response; the views show errorDescription().
class RequestError {
public:
    enum class Kind {
        serializationError,
        executionError,
        networkError,
        sslError,
        invalidUrl,
        bodyTooLarge,
        notInitialized,
        timeout,
    };

    static RequestError serializationError(QString text) {
        return {Kind::serializationError, std::move(text)};
    }
    static RequestError executionError(QString text) { return {Kind::executionError, std::move(text)}; }
    static RequestError networkError(QString text) { return {Kind::networkError, std::move(text)}; }
    static RequestError sslError(QString text) { return {Kind::sslError, std::move(text)}; }
    static RequestError invalidUrl(QString text) { return {Kind::invalidUrl, std::move(text)}; }
    static RequestError bodyTooLarge(std::int64_t size, std::int64_t maximum);
    static RequestError notInitialized() { return {Kind::notInitialized, {}}; }
    static RequestError timeout() { return {Kind::timeout, {}}; }

    // The core's error text, classified by the words it carries (letter case counts, first match wins).
    static RequestError fromCoreErrorText(const QString& text);

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    std::int64_t size() const { return size_; }
    std::int64_t maximum() const { return maximum_; }
    QString errorDescription() const;

    bool operator==(const RequestError& other) const = default;

private:
    RequestError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
    std::int64_t size_ = 0;
    std::int64_t maximum_ = 0;
};
