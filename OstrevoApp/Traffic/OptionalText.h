#pragma once

#include "Traffic/SharedText.h"

#include <optional>

// std::optional<QString> in one pointer, shared like SharedText: for texts most rows do not have (why a body
// was not kept) or share (an app's name).
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}                                              // NOLINT
    OptionalText(const QString& text) : value_(SharedText::boxed(text)) {}       // NOLINT
    OptionalText(QString&& text) : value_(SharedText::boxed(std::move(text))) {} // NOLINT
    OptionalText(const SharedText& text)                                         // NOLINT
        : value_(text.hasBox() ? text : SharedText::boxed(text.text())) {}
    OptionalText(const char* text) : OptionalText(QString::fromUtf8(text)) {} // NOLINT
    OptionalText(const std::optional<QString>& text) {                        // NOLINT
        if (text) {
            value_ = SharedText::boxed(*text);
        }
    }

    bool has_value() const { return value_.hasBox(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return value_.text(); }
    const QString* operator->() const { return &value_.text(); }
    const QString& value() const {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
        return value_.text();
    }
    QString value_or(const QString& otherwise) const { return has_value() ? value_.text() : otherwise; }
    void reset() { value_ = SharedText(); }
    OptionalText& operator=(std::nullopt_t) {
        reset();
        return *this;
    }
    template <typename... Args> const QString& emplace(Args&&... args) {
        value_ = SharedText::boxed(QString(std::forward<Args>(args)...));
        return value_.text();
    }
    operator std::optional<QString>() const { // NOLINT
        return has_value() ? std::optional<QString>(value_.text()) : std::nullopt;
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const QString& b) { return a.has_value() && *a == b; }
    friend bool operator==(const OptionalText& a, QLatin1StringView b) { return a.has_value() && *a == b; }
    friend bool operator==(const OptionalText& a, const char* b) {
        return a.has_value() && *a == QString::fromUtf8(b);
    }

private:
    SharedText value_;
};
