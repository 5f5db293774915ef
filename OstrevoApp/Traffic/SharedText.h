#pragma once

#include <QHashFunctions>
#include <QString>

#include <atomic>
#include <string>
#include <utility>

// A text that many rows hold alike (a host, a method, a version, a status text) in one pointer: rows that
// got it from the same reader share one copy, and a row costs 8 bytes for it instead of a QString's 24.
// Reads as the QString it holds, null or empty included.
class SharedText {
public:
    SharedText() = default;
    SharedText(const QString& text); // NOLINT: stands for the QString it holds
    SharedText(QString&& text);      // NOLINT
    SharedText(const char* text) : SharedText(QString::fromUtf8(text)) {} // NOLINT
    SharedText(QLatin1StringView text) : SharedText(QString(text)) {}     // NOLINT
    SharedText(const SharedText& other) noexcept : box_(other.box_) { retain(); }
    SharedText(SharedText&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    ~SharedText() { release(); }

    const QString& text() const { return box_ ? box_->text : nullText(); }
    operator const QString&() const { return text(); } // NOLINT

    // The QString members callers read rows with.
    bool isEmpty() const { return text().isEmpty(); }
    bool isNull() const { return text().isNull(); }
    qsizetype size() const { return text().size(); }
    qsizetype length() const { return text().size(); }
    const QChar* constData() const { return text().constData(); }
    QString::const_iterator begin() const { return text().begin(); }
    QString::const_iterator end() const { return text().end(); }
    QString toCaseFolded() const { return text().toCaseFolded(); }
    QString toLower() const { return text().toLower(); }
    QString toUpper() const { return text().toUpper(); }
    QString trimmed() const { return text().trimmed(); }
    QByteArray toUtf8() const { return text().toUtf8(); }
    QByteArray toLatin1() const { return text().toLatin1(); }
    std::string toStdString() const { return text().toStdString(); }
    QChar at(qsizetype i) const { return text().at(i); }
    QChar operator[](qsizetype i) const { return text()[i]; }
    template <typename... Args> bool startsWith(Args&&... args) const {
        return text().startsWith(std::forward<Args>(args)...);
    }
    template <typename... Args> bool endsWith(Args&&... args) const {
        return text().endsWith(std::forward<Args>(args)...);
    }
    template <typename... Args> bool contains(Args&&... args) const {
        return text().contains(std::forward<Args>(args)...);
    }
    template <typename... Args> int compare(Args&&... args) const {
        return text().compare(std::forward<Args>(args)...);
    }
    template <typename... Args> qsizetype indexOf(Args&&... args) const {
        return text().indexOf(std::forward<Args>(args)...);
    }
    template <typename... Args> QString left(Args&&... args) const {
        return text().left(std::forward<Args>(args)...);
    }
    template <typename... Args> QString mid(Args&&... args) const {
        return text().mid(std::forward<Args>(args)...);
    }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.box_ == b.box_ || a.text() == b.text();
    }
    friend bool operator==(const SharedText& a, const QString& b) { return a.text() == b; }
    friend bool operator==(const SharedText& a, QStringView b) { return a.text() == b; }
    friend bool operator==(const SharedText& a, QLatin1StringView b) { return a.text() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.text() == QString::fromUtf8(b); }
    friend bool operator<(const SharedText& a, const SharedText& b) { return a.text() < b.text(); }

private:
    friend class OptionalText;
    // Always boxed, a null text too: an OptionalText tells a held null text from none by the box.
    static SharedText boxed(QString text);
    bool hasBox() const { return box_ != nullptr; }

    struct Box {
        explicit Box(QString&& t) : text(std::move(t)) {}
        std::atomic<int> refs{1};
        const QString text;
    };

    static const QString& nullText();
    void retain() const {
        if (box_) {
            box_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() noexcept;

    Box* box_ = nullptr;
};

inline size_t qHash(const SharedText& text, size_t seed = 0) {
    return qHash(text.text(), seed);
}
