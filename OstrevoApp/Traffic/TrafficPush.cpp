#include "Traffic/TrafficPush.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the members of one JSON object, handing each key and the text of its value to visit (which answers
// false to stop early). Values are skipped by their brackets and quotes, not read: a whole list of many
// megabytes is passed over once. False when the text is not an object of that form.
class ObjectScanner {
public:
    // stopBefore: a key at which the walk ends before its value is passed over.
    explicit ObjectScanner(QByteArrayView text, QByteArrayView stopBefore = {})
        : p_(text.data()), n_(text.size()), stopBefore_(stopBefore) {}

    bool scan(const std::function<bool(QByteArrayView key, QByteArrayView value)>& visit) {
        skipSpace();
        if (!take('{')) {
            return false;
        }
        skipSpace();
        if (take('}')) {
            return trailingSpaceOnly();
        }
        while (true) {
            skipSpace();
            const qsizetype keyStart = i_;
            if (!skipString()) {
                return false;
            }
            const QByteArrayView key(p_ + keyStart + 1, i_ - keyStart - 2);
            if (!stopBefore_.isEmpty() && key == stopBefore_) {
                return true;
            }
            skipSpace();
            if (!take(':')) {
                return false;
            }
            skipSpace();
            const qsizetype valueStart = i_;
            if (!skipValue()) {
                return false;
            }
            if (!visit(key, QByteArrayView(p_ + valueStart, i_ - valueStart))) {
                return true;
            }
            skipSpace();
            if (take('}')) {
                return trailingSpaceOnly();
            }
            if (!take(',')) {
                return false;
            }
        }
    }

private:
    void skipSpace() {
        while (i_ < n_ && isSpace(p_[i_])) {
            ++i_;
        }
    }
    bool take(char c) {
        if (i_ < n_ && p_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool trailingSpaceOnly() {
        skipSpace();
        return i_ == n_;
    }
    // Strings hold most of an entry's text: their closing quote is found with memchr, a quote after an odd
    // run of backslashes being part of the string.
    bool skipString() {
        if (!take('"')) {
            return false;
        }
        const qsizetype start = i_;
        while (i_ < n_) {
            const auto* quote = static_cast<const char*>(std::memchr(p_ + i_, '"', std::size_t(n_ - i_)));
            if (!quote) {
                break;
            }
            const qsizetype at = quote - p_;
            qsizetype backslashes = 0;
            while (at - backslashes > start && p_[at - backslashes - 1] == '\\') {
                ++backslashes;
            }
            i_ = at + 1;
            if (backslashes % 2 == 0) {
                return true;
            }
        }
        i_ = n_;
        return false;
    }
    bool skipValue() {
        if (i_ >= n_) {
            return false;
        }
        if (p_[i_] == '"') {
            return skipString();
        }
        if (p_[i_] != '{' && p_[i_] != '[') {
            const qsizetype start = i_;
            while (i_ < n_ && p_[i_] != ',' && p_[i_] != '}' && p_[i_] != ']' && !isSpace(p_[i_])) {
                ++i_;
            }
            return i_ > start;
        }
        int depth = 0;
        while (i_ < n_) {
            const char c = p_[i_];
            if (c == '"') {
                if (!skipString()) {
                    return false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    ++i_;
                    return true;
                }
            }
            ++i_;
        }
        return false;
    }

    const char* p_;
    qsizetype n_;
    QByteArrayView stopBefore_;
    qsizetype i_ = 0;
};

std::optional<qint64> readCount(QByteArrayView value) {
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

QByteArrayView trimmedStart(QByteArrayView payload) {
    qsizetype i = 0;
    while (i < payload.size() && isSpace(payload[i])) {
        ++i;
    }
    return payload.sliced(i);
}

} // namespace

std::optional<TrafficPush> TrafficPush::read(QByteArrayView payload) {
    const QByteArrayView text = trimmedStart(payload);
    TrafficPush push;
    if (text.startsWith('[')) {
        push.entries = text;
        return push;
    }
    bool valid = true;
    bool hasEntries = false;
    const bool scanned = ObjectScanner(text).scan([&](QByteArrayView key, QByteArrayView value) {
        if (key == "seq") {
            push.seq = readCount(value);
            valid = push.seq.has_value();
        } else if (key == "after") {
            push.after = readCount(value);
            valid = push.after.has_value();
        } else if (key == "cleared") {
            valid = value == "true" || value == "false";
            push.cleared = value == "true";
        } else if (key == "entries") {
            valid = value.startsWith('[');
            push.entries = value;
            hasEntries = true;
        } else if (key == "removed") {
            const auto ids = nlohmann::json::parse(value.begin(), value.end(), nullptr, false);
            valid = ids.is_array();
            for (const auto& id : valid ? ids : nlohmann::json::array()) {
                valid = valid && id.is_string();
                if (valid) {
                    push.removed.append(QString::fromStdString(id.get<std::string>()));
                }
            }
        }
        return valid;
    });
    if (!scanned || !valid || !push.seq || !hasEntries) {
        return std::nullopt;
    }
    return push;
}

bool TrafficPush::holdsChanges(QByteArrayView payload) {
    const QByteArrayView text = trimmedStart(payload);
    if (!text.startsWith('{')) {
        return false;
    }
    // The core names what a push follows before its entries: a whole list is not walked to its end here.
    bool found = false;
    ObjectScanner(text, "entries").scan([&](QByteArrayView key, QByteArrayView) {
        found = key == "after";
        return !found;
    });
    return found;
}
