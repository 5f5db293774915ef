#include "BodyPreview/JsonHighlightRanges.h"

namespace {

// What the regular expression engine's "." refuses.
bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0a || u == 0x0b || u == 0x0c || u == 0x0d || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c.unicode() == 0x200c ||
           c.unicode() == 0x200d;
}

bool isRegexSpace(QChar c) {
    return c.isSpace();
}

bool isDigit(QChar c) {
    return c.category() == QChar::Number_DecimalDigit;
}

// Pass 1: "(?:[^"\\]|\\.)*". A failed attempt marks every item boundary it walked, since any later attempt
// that reaches one of them fails the same way; that keeps unterminated quotes linear.
void stringPass(const QString& text, QList<JsonColorRange>& out) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    std::vector<bool> dead;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != QLatin1Char('"')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        qsizetype end = -1;
        const qsizetype walkStart = j;
        while (j < n) {
            if (!dead.empty() && dead[size_t(j)]) {
                break;
            }
            const QChar c = s[j];
            if (c == QLatin1Char('"')) {
                end = j + 1;
                break;
            }
            if (c == QLatin1Char('\\')) {
                if (j + 1 < n && !isLineTerminator(s[j + 1])) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        if (end < 0) {
            if (dead.empty()) {
                dead.assign(size_t(n) + 1, false);
            }
            // Mark the boundaries of this walk; recomputing them is cheaper than storing them.
            for (qsizetype k = walkStart; k < n && k <= j;) {
                if (dead[size_t(k)]) {
                    break;
                }
                dead[size_t(k)] = true;
                k += (s[k] == QLatin1Char('\\')) ? 2 : 1;
            }
            ++i;
            continue;
        }
        const qsizetype remaining = n - end;
        if (remaining > 0) {
            const qsizetype take = std::min<qsizetype>(remaining, 10);
            qsizetype k = end;
            const qsizetype stop = end + take;
            while (k < stop && (s[k] == QLatin1Char(' ') || s[k] == QLatin1Char('\t'))) {
                ++k;
            }
            const bool isKey = k < stop && s[k] == QLatin1Char(':');
            out.append({i, end - i, isKey ? JsonColorRole::Key : JsonColorRole::String});
        }
        i = end;
    }
}

// Pass 2: :\s*(-?\d+\.?\d*(?:[eE][+-]?\d+)?)
void numberPass(const QString& text, QList<JsonColorRange>& out) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != QLatin1Char(':')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && isRegexSpace(s[j])) {
            ++j;
        }
        if (j < n && s[j] == QLatin1Char('-')) {
            ++j;
        }
        const qsizetype digitsStart = j;
        while (j < n && isDigit(s[j])) {
            ++j;
        }
        if (j == digitsStart) {
            ++i;
            continue;
        }
        if (j < n && s[j] == QLatin1Char('.')) {
            ++j;
        }
        while (j < n && isDigit(s[j])) {
            ++j;
        }
        if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
            qsizetype k = j + 1;
            if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-'))) {
                ++k;
            }
            const qsizetype expDigits = k;
            while (k < n && isDigit(s[k])) {
                ++k;
            }
            if (k > expDigits) {
                j = k;
            }
        }
        qsizetype start = i + 1;
        while (start < j && (s[start] == QLatin1Char(' ') || s[start] == QLatin1Char('\t'))) {
            ++start;
        }
        if (start < j) {
            out.append({start, j - start, JsonColorRole::Number});
        }
        i = j;
    }
}

// Passes 3 and 4: \bword\b, skipped where a double quote touches the match.
void wordPass(const QString& text, std::initializer_list<QLatin1String> words, JsonColorRole role,
              QList<JsonColorRange>& out) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('t') && c != QLatin1Char('f') && c != QLatin1Char('n')) {
            continue;
        }
        if (i > 0 && isWordChar(s[i - 1])) {
            continue;
        }
        for (const QLatin1String word : words) {
            const qsizetype len = word.size();
            if (i + len > n || QStringView(s + i, len) != word) {
                continue;
            }
            if (i + len < n && isWordChar(s[i + len])) {
                continue;
            }
            const bool quoteBefore = i > 0 && s[i - 1] == QLatin1Char('"');
            const bool quoteAfter = i + len < n && s[i + len] == QLatin1Char('"');
            if (!quoteBefore && !quoteAfter) {
                out.append({i, len, role});
            }
            i += len - 1;
            break;
        }
    }
}

void bracketPass(const QString& text, QList<JsonColorRange>& out) {
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u == '[' || u == ']' || u == '{' || u == '}') {
            out.append({i, 1, JsonColorRole::Punctuation});
        }
    }
}

} // namespace

QList<JsonColorRange> jsonHighlightRanges(const QString& text) {
    QList<JsonColorRange> out;
    stringPass(text, out);
    numberPass(text, out);
    wordPass(text, {QLatin1String("true"), QLatin1String("false")}, JsonColorRole::Boolean, out);
    wordPass(text, {QLatin1String("null")}, JsonColorRole::Null, out);
    bracketPass(text, out);
    return out;
}

std::vector<JsonColorRange> jsonColorRuns(const QString& text) {
    const QList<JsonColorRange> ranges = jsonHighlightRanges(text);
    std::vector<JsonColorRole> roles(size_t(text.size()), JsonColorRole::Base);
    for (const JsonColorRange& r : ranges) {
        std::fill(roles.begin() + r.start, roles.begin() + r.start + r.length, r.role);
    }
    std::vector<JsonColorRange> runs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const JsonColorRole role = roles[size_t(i)];
        qsizetype j = i + 1;
        while (j < n && roles[size_t(j)] == role) {
            ++j;
        }
        if (role != JsonColorRole::Base) {
            runs.push_back({i, j - i, role});
        }
        i = j;
    }
    return runs;
}
