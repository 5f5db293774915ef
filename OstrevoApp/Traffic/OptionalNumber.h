#pragma once

#include <QtGlobal>

#include <limits>
#include <optional>

// std::optional<quint64> in 8 bytes instead of 16, for a row's sizes and durations: the one value no size or
// duration reaches (2^64 - 1) stands for none.
class OptionalNumber {
public:
    OptionalNumber() = default;
    OptionalNumber(std::nullopt_t) {}                   // NOLINT
    OptionalNumber(quint64 value) : value_(value) {}    // NOLINT
    OptionalNumber(const std::optional<quint64>& value) // NOLINT
        : value_(value ? *value : kNone) {}

    bool has_value() const { return value_ != kNone; }
    explicit operator bool() const { return has_value(); }
    const quint64& operator*() const { return value_; }
    quint64 value() const {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
        return value_;
    }
    quint64 value_or(quint64 otherwise) const { return has_value() ? value_ : otherwise; }
    void reset() { value_ = kNone; }
    operator std::optional<quint64>() const { // NOLINT
        return has_value() ? std::optional<quint64>(value_) : std::nullopt;
    }

    friend bool operator==(const OptionalNumber& a, const OptionalNumber& b) = default;
    friend bool operator==(const OptionalNumber& a, std::nullopt_t) { return !a.has_value(); }

private:
    static constexpr quint64 kNone = std::numeric_limits<quint64>::max();
    quint64 value_ = kNone;
};
