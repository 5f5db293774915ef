#include "Traffic/EntryId.h"

#include <atomic>
#include <cstring>
#include <new>
#include <ostream>

struct EntryId::Box {
    std::atomic<int> refs{1};
    qsizetype size = 0;
    char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }

    static Box* make(QStringView text) {
        void* memory = ::operator new(sizeof(Box) + std::size_t(text.size()) * sizeof(char16_t));
        Box* box = new (memory) Box;
        box->size = text.size();
        std::memcpy(box->chars(), text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        return box;
    }
};

namespace {

// The number of "e<digits>" written the one way a number is, or 0.
template <typename Char> quint64 coreIdNumber(const Char* text, qsizetype size, int mostDigits) {
    if (size < 2 || size > 1 + mostDigits || text[0] != Char('e') || text[1] == Char('0')) {
        return 0;
    }
    quint64 value = 0;
    for (qsizetype i = 1; i < size; ++i) {
        if (text[i] < Char('0') || text[i] > Char('9')) {
            return 0;
        }
        value = value * 10 + quint64(text[i] - Char('0'));
    }
    return value;
}

} // namespace

EntryId::EntryId(QStringView text) {
    if (text.isEmpty()) {
        return;
    }
    if (const quint64 number = coreIdNumber(text.utf16(), text.size(), kMostDigits)) {
        word_ = std::uintptr_t(number << 1) | 1;
    } else {
        word_ = reinterpret_cast<std::uintptr_t>(Box::make(text));
    }
}

EntryId EntryId::fromUtf8(std::string_view text) {
    EntryId id;
    if (const quint64 number = coreIdNumber(text.data(), qsizetype(text.size()), kMostDigits)) {
        id.word_ = std::uintptr_t(number << 1) | 1;
        return id;
    }
    return EntryId(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

EntryId& EntryId::operator=(const EntryId& other) noexcept {
    if (word_ != other.word_) {
        other.retain();
        release();
        word_ = other.word_;
    }
    return *this;
}

EntryId& EntryId::operator=(EntryId&& other) noexcept {
    if (this != &other) {
        release();
        word_ = std::exchange(other.word_, 0);
    }
    return *this;
}

QString EntryId::text() const {
    return withText([](QStringView text) { return text.toString(); });
}

qsizetype EntryId::size() const {
    return withText([](QStringView text) { return text.size(); });
}

QStringView EntryId::view(char16_t (&digits)[kMostDigits + 1]) const {
    if (word_ == 0) {
        return {};
    }
    if (!(word_ & 1)) {
        return boxView();
    }
    quint64 number = quint64(word_ >> 1);
    char16_t* end = digits + kMostDigits + 1;
    char16_t* at = end;
    do {
        *--at = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    *--at = u'e';
    return QStringView(at, end);
}

QStringView EntryId::boxView() const {
    Box* box = reinterpret_cast<Box*>(word_);
    return QStringView(box->chars(), box->size);
}

void EntryId::retain() const {
    if (word_ != 0 && !(word_ & 1)) {
        reinterpret_cast<Box*>(word_)->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

void EntryId::release() noexcept {
    if (word_ != 0 && !(word_ & 1)) {
        Box* box = reinterpret_cast<Box*>(word_);
        if (box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            box->~Box();
            ::operator delete(box);
        }
    }
    word_ = 0;
}

void PrintTo(const EntryId& id, std::ostream* out) {
    *out << '"' << id.toStdString() << '"';
}
