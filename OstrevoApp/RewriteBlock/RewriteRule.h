#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One header to add or replace (named apart from the cURL helpers' plain name/value pair). The id only tells
// editor rows apart: made fresh on creation and on every read, never written.
struct RewriteHeaderPair {
    QString id;
    QString name;
    QString value;

    static RewriteHeaderPair make(const QString& name = {}, const QString& value = {});
    bool operator==(const RewriteHeaderPair& other) const = default;
};

enum class BodyReplaceMode { replace, prepend, append, findAndReplace };

// A body change; the core puts replaceWith in place of the body, before it, after it, or in place of find.
struct BodyReplace {
    BodyReplaceMode mode = BodyReplaceMode::replace;
    std::optional<QString> find;
    QString replaceWith;

    static const QList<BodyReplaceMode>& allModes();
    static QString modeText(BodyReplaceMode mode); // "replace", ..., "findAndReplace"
    static std::optional<BodyReplaceMode> modeFromText(const QString& text);
    bool operator==(const BodyReplace& other) const = default;
};

struct RequestRewrite {
    QList<RewriteHeaderPair> addHeaders;
    QList<RewriteHeaderPair> replaceHeaders;
    QStringList removeHeaders;
    std::optional<BodyReplace> body;

    bool operator==(const RequestRewrite& other) const = default;
};

struct ResponseRewrite {
    std::optional<qint64> statusCode; // any value is kept; the core ignores one it cannot send
    QList<RewriteHeaderPair> addHeaders;
    QList<RewriteHeaderPair> replaceHeaders;
    QStringList removeHeaders;
    std::optional<BodyReplace> body;

    bool operator==(const ResponseRewrite& other) const = default;
};

// Changes the proxy makes to matching traffic without pausing it.
struct RewriteRule {
    QString id;
    QString name;
    bool isEnabled = true;
    QString urlPattern;
    std::optional<QString> method;
    RequestRewrite request;
    ResponseRewrite response;

    bool operator==(const RewriteRule& other) const = default;

    // "REQ: n · RES: m", each part only when its count is at least one; empty when nothing changes.
    QString summary() const;

    // The file's and the core's document: a compact array with snake_case keys and every "/" escaped.
    static QByteArray listToJson(const QList<RewriteRule>& rules);
    // Snake_case or camelCase keys; one bad rule refuses the whole document.
    static std::optional<QList<RewriteRule>> listFromJson(const QByteArray& text);
};
