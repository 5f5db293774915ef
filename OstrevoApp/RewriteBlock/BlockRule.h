#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A request the proxy refuses: answered with a status code or failed as a network error, never forwarded.
struct BlockRule {
    struct BlockAction {
        enum class Type { statusCode, networkError };
        Type type = Type::networkError;
        qint64 code = 0; // meaningful for statusCode only; any value is kept, the core picks its fallback

        static BlockAction statusCode(qint64 code) { return {Type::statusCode, code}; }
        static BlockAction networkError() { return {Type::networkError, 0}; }
        bool operator==(const BlockAction& other) const {
            return type == other.type && (type == Type::networkError || code == other.code);
        }
    };

    QString id;
    QString name;
    bool isEnabled = true;
    QString urlPattern;
    std::optional<QString> method;
    BlockAction action;

    bool operator==(const BlockRule& other) const = default;

    // The file's and the core's document: a compact array with snake_case keys and every "/" escaped.
    static QByteArray listToJson(const QList<BlockRule>& rules);
    // Snake_case or camelCase keys; one bad rule refuses the whole document.
    static std::optional<QList<BlockRule>> listFromJson(const QByteArray& text);
};
