#pragma once

#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

// An exchange's id in one word, so a row of the list holds it without an allocation of its own: the core's
// ids ("e" and a number) as that number, any other text (an imported file's, one made here) in a shared box.
// Reads, compares and hashes as the QString it stands for, which is made when asked; an empty id reads as
// the null text.
class EntryId {
public:
    EntryId() = default;
    EntryId(QStringView text);                                      // NOLINT: stands for its text
    EntryId(const QString& text) : EntryId(QStringView(text)) {}    // NOLINT
    EntryId(const char16_t* text) : EntryId(QStringView(text)) {}   // NOLINT
    EntryId(QLatin1StringView text) : EntryId(QString(text)) {}     // NOLINT
    EntryId(const char* text) : EntryId(QString::fromUtf8(text)) {} // NOLINT
    static EntryId fromUtf8(std::string_view text);
    EntryId(const EntryId& other) noexcept : word_(other.word_) { retain(); }
    EntryId(EntryId&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    EntryId& operator=(const EntryId& other) noexcept;
    EntryId& operator=(EntryId&& other) noexcept;
    ~EntryId() { release(); }

    QString text() const;
    operator QString() const { return text(); } // NOLINT

    bool isEmpty() const { return word_ == 0; }
    bool isNull() const { return word_ == 0; }
    qsizetype size() const;
    qsizetype length() const { return size(); }
    QByteArray toUtf8() const { return text().toUtf8(); }
    std::string toStdString() const { return text().toStdString(); }
    template <typename... Args> bool startsWith(Args&&... args) const {
        return text().startsWith(std::forward<Args>(args)...);
    }

    // n of a core id "e<n>" (n written without leading zeros); 0 for any other text.
    quint64 coreNumber() const { return (word_ & 1) ? quint64(word_ >> 1) : 0; }

    // Calls f with the id's text as a QStringView, valid during the call only.
    template <typename F> decltype(auto) withText(F&& f) const {
        char16_t digits[kMostDigits + 1];
        return std::forward<F>(f)(view(digits));
    }

    friend bool operator==(const EntryId& a, const EntryId& b) {
        if (a.word_ == b.word_) {
            return true;
        }
        // Each text has one form: a number never equals a boxed text.
        if ((a.word_ & 1) || (b.word_ & 1) || !a.word_ || !b.word_) {
            return false;
        }
        return a.boxView() == b.boxView();
    }
    friend bool operator==(const EntryId& a, QStringView b) {
        return a.withText([b](QStringView t) { return t == b; });
    }
    friend bool operator==(const EntryId& a, const QString& b) { return a == QStringView(b); }
    friend bool operator==(const EntryId& a, const char16_t* b) { return a == QStringView(b); }
    friend bool operator==(const EntryId& a, QLatin1StringView b) {
        return a.withText([b](QStringView t) { return t == b; });
    }
    friend bool operator==(const EntryId& a, const char* b) { return a == QString::fromUtf8(b); }
    friend bool operator<(const EntryId& a, const EntryId& b) {
        return a.withText([&b](QStringView x) { return b.withText([x](QStringView y) { return x < y; }); });
    }

private:
    static constexpr int kMostDigits = 18;
    struct Box;

    QStringView view(char16_t (&digits)[kMostDigits + 1]) const;
    QStringView boxView() const;
    void retain() const;
    void release() noexcept;

    // 0: the null text; odd: a core id's number shifted left by one; else a Box*.
    std::uintptr_t word_ = 0;
};

inline size_t qHash(const EntryId& id, size_t seed = 0) {
    return id.withText([seed](QStringView text) { return qHash(text, seed); });
}

// For test failure messages.
void PrintTo(const EntryId& id, std::ostream* out);

template <> struct std::hash<EntryId> {
    std::size_t operator()(const EntryId& id) const noexcept { return qHash(id); }
};
