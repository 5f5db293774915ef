#pragma once

#include <QByteArray>
#include <QHashFunctions>

#include <atomic>
#include <string>
#include <utility>

// A request's or response's body in one pointer: a row of the list never holds one, so its two empty bodies
// cost 8 bytes each instead of a QByteArray's 24. A held body is shared by copies. Reads as the QByteArray
// it holds; an empty body reads as the null QByteArray.
class MessageBody {
public:
    MessageBody() = default;
    MessageBody(const QByteArray& bytes); // NOLINT: stands for the bytes it holds
    MessageBody(QByteArray&& bytes);      // NOLINT
    MessageBody(const char* bytes) : MessageBody(QByteArray(bytes)) {} // NOLINT
    MessageBody(const MessageBody& other) noexcept : box_(other.box_) { retain(); }
    MessageBody(MessageBody&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    MessageBody& operator=(const MessageBody& other) noexcept;
    MessageBody& operator=(MessageBody&& other) noexcept;
    ~MessageBody() { release(); }

    const QByteArray& bytes() const { return box_ ? box_->bytes : nullBytes(); }
    operator const QByteArray&() const { return bytes(); } // NOLINT

    bool isEmpty() const { return box_ == nullptr; }
    qsizetype size() const { return bytes().size(); }
    qsizetype length() const { return size(); }
    const char* constData() const { return bytes().constData(); }
    const char* data() const { return bytes().constData(); }
    QByteArray::const_iterator begin() const { return bytes().begin(); }
    QByteArray::const_iterator end() const { return bytes().end(); }
    QByteArray toHex() const { return bytes().toHex(); }
    std::string toStdString() const { return bytes().toStdString(); }
    void clear() { release(); }
    // A held body is shared: appending makes this copy's own.
    MessageBody& operator+=(QByteArrayView more) { return *this = QByteArray(bytes()).append(more); }

    friend bool operator==(const MessageBody& a, const MessageBody& b) {
        return a.box_ == b.box_ || a.bytes() == b.bytes();
    }
    friend bool operator==(const MessageBody& a, const QByteArray& b) { return a.bytes() == b; }
    friend bool operator==(const MessageBody& a, const char* b) { return a.bytes() == QByteArrayView(b); }

private:
    struct Box {
        explicit Box(QByteArray&& b) : bytes(std::move(b)) {}
        std::atomic<int> refs{1};
        const QByteArray bytes;
    };

    static const QByteArray& nullBytes();
    void retain() const {
        if (box_) {
            box_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() noexcept;

    Box* box_ = nullptr;
};

inline size_t qHash(const MessageBody& body, size_t seed = 0) {
    return qHash(body.bytes(), seed);
}
