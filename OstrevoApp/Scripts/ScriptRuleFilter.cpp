#include "Scripts/ScriptRuleFilter.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            out.append(text.mid(start, end - start));
        }
        start = end;
    }
    return out;
}

} // namespace

bool ScriptRuleFilter::urlPatternMatches(const QString& patternText, const QString& textText) {
    const QStringList pattern = graphemes(patternText);
    const QStringList text = graphemes(textText);
    const QString question = QStringLiteral("?");
    const QString star = QStringLiteral("*");
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starAt = -1;
    qsizetype mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern.at(p) == question || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == star) {
            starAt = p;
            mark = t;
            ++p;
        } else if (starAt >= 0) {
            p = starAt + 1;
            ++mark;
            t = mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == star) {
        ++p;
    }
    return p == pattern.size();
}

bool ScriptRuleFilter::appliesTo(const ScriptRule& rule, const JSRequest& request) {
    if (rule.method && !rule.method->isEmpty() && rule.method->toUpper() != request.method.toUpper()) {
        return false;
    }
    const QString& pattern = rule.urlPattern;
    if (pattern.isEmpty() || pattern == QLatin1String("*")) {
        return true;
    }
    if (pattern.contains(QLatin1Char('*'))) {
        return urlPatternMatches(pattern, request.url);
    }
    return request.url.contains(pattern, Qt::CaseInsensitive);
}
