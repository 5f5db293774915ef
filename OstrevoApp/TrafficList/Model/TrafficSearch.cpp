#include "TrafficList/Model/TrafficSearch.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

namespace {

enum Field { Method, Url, Path, Host, StatusCode, StatusText, App, FieldCount };

// Tried in this order for all-fields tokens: the likeliest hits first.
constexpr Field allFieldsOrder[] = {Host, Url, Path, Method, App, StatusText, StatusCode};

bool isAsciiText(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

inline char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// ASCII haystack, lower-case needle: the lower-cased haystack contains the needle, without building it.
bool asciiContainsLowered(QStringView haystack, QStringView needle) {
    const qsizetype n = haystack.size();
    const qsizetype m = needle.size();
    if (m == 0) {
        return true;
    }
    const char16_t* h = haystack.utf16();
    const char16_t* k = needle.utf16();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype j = 0;
        while (j < m && asciiLower(h[i + j]) == k[j]) {
            ++j;
        }
        if (j == m) {
            return true;
        }
    }
    return false;
}

// The fields of one entry, lower-cased only when a field holds non-ASCII text (lower-casing such text may
// change its length or produce ASCII letters, so it is done for real there).
class SearchFields {
public:
    explicit SearchFields(const TrafficHead& entry) : entry_(entry) {}

    bool contains(Field field, const QString& needle, bool needleIsAscii) {
        if (needleIsAscii) {
            const QString& text = raw(field);
            if (isAsciiText(text)) {
                return asciiContainsLowered(text, needle);
            }
        }
        auto& slot = lowered_[field];
        if (!slot) {
            slot = raw(field).toLower();
        }
        return slot->contains(needle);
    }

    // All fields joined by blanks. A token holds no white space, so it can only occur within one field and
    // never across a separator: testing each field is the same as testing the joined text.
    bool allContain(const QString& needle, bool needleIsAscii) {
        for (Field field : allFieldsOrder) {
            if (contains(field, needle, needleIsAscii)) {
                return true;
            }
        }
        return false;
    }

private:
    const QString& raw(Field field) {
        switch (field) {
        case Method:
            return entry_.request.method;
        case Url:
            return entry_.request.url;
        case Path:
            return entry_.request.path;
        case Host:
            return entry_.host;
        case StatusCode:
            if (!statusCode_) {
                statusCode_ = entry_.response ? QString::number(entry_.response->statusCode) : QString();
            }
            return *statusCode_;
        case StatusText:
            return entry_.response ? entry_.response->statusText.text() : empty_;
        case App:
            return entry_.appName ? *entry_.appName : empty_;
        case FieldCount:
            break;
        }
        return empty_;
    }

    const TrafficHead& entry_;
    std::array<std::optional<QString>, FieldCount> lowered_;
    std::optional<QString> statusCode_;
    const QString empty_;
};

std::optional<Field> fieldForKey(QStringView key) {
    if (key == u"m" || key == u"method") {
        return Method;
    }
    if (key == u"s" || key == u"status") {
        return StatusCode; // status text is tried next
    }
    if (key == u"h" || key == u"host") {
        return Host;
    }
    if (key == u"u" || key == u"url") {
        return Url;
    }
    if (key == u"p" || key == u"path") {
        return Path;
    }
    if (key == u"a" || key == u"app") {
        return App;
    }
    return std::nullopt;
}

} // namespace

struct TrafficSearchQuery::Token {
    enum class Kind { pass, allFields, field, status };
    Kind kind = Kind::pass;
    Field field = Host;
    QString needle;
    bool ascii = true;
};

TrafficSearchQuery::TrafficSearchQuery(const QStringList& tokens) {
    tokens_.reserve(tokens.size());
    for (const QString& token : tokens) {
        Token parsed;
        parsed.ascii = isAsciiText(token);
        const qsizetype colon = token.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            parsed.kind = Token::Kind::allFields;
            parsed.needle = token;
        } else {
            const QStringView key = QStringView(token).left(colon);
            const QString value = token.mid(colon + 1);
            const auto field = fieldForKey(key);
            if (value.isEmpty()) {
                parsed.kind = Token::Kind::pass;
            } else if (key == u"t" || key == u"text") {
                parsed.kind = Token::Kind::allFields;
                parsed.needle = value;
            } else if (!field) {
                parsed.kind = Token::Kind::allFields; // the whole token, key and colon included
                parsed.needle = token;
            } else {
                parsed.kind = *field == StatusCode ? Token::Kind::status : Token::Kind::field;
                parsed.field = *field;
                parsed.needle = value;
            }
        }
        tokens_.push_back(std::move(parsed));
    }
}

TrafficSearchQuery::~TrafficSearchQuery() = default;

bool TrafficSearchQuery::isEmpty() const {
    return tokens_.empty();
}

bool TrafficSearchQuery::matches(const TrafficHead& entry) const {
    if (tokens_.empty()) {
        return true;
    }
    SearchFields fields(entry);
    for (const Token& token : tokens_) {
        bool passed = true;
        switch (token.kind) {
        case Token::Kind::pass:
            break;
        case Token::Kind::allFields:
            passed = fields.allContain(token.needle, token.ascii);
            break;
        case Token::Kind::field:
            passed = fields.contains(token.field, token.needle, token.ascii);
            break;
        case Token::Kind::status:
            passed = fields.contains(StatusCode, token.needle, token.ascii) ||
                     fields.contains(StatusText, token.needle, token.ascii);
            break;
        }
        if (!passed) {
            return false;
        }
    }
    return true;
}

QStringList trafficSearchTokens(const QString& searchText) {
    QStringList tokens;
    const QString trimmed = searchText.trimmed();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        const bool boundary = i == trimmed.size() || trimmed.at(i).isSpace();
        if (boundary) {
            if (start >= 0) {
                tokens.append(trimmed.mid(start, i - start).toLower());
                start = -1;
            }
        } else if (start < 0) {
            start = i;
        }
    }
    return tokens;
}

bool entryMatchesSearchTokens(const TrafficHead& entry, const QStringList& tokens) {
    return TrafficSearchQuery(tokens).matches(entry);
}
