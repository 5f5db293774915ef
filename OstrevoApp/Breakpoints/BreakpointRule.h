#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// What an exchange must match for a breakpoint rule; an absent value is no condition on that field.
struct BreakpointConditions {
    std::optional<QString> urlPattern;
    std::optional<QString> method;
    std::optional<QString> host;
    std::optional<qint64> statusCode;
    std::optional<QString> bodyPattern;

    bool operator==(const BreakpointConditions& other) const = default;

    // One line for the rule rows: "Method: GET, Host: a.b, URL: …, Status: 404, Body: …".
    QString summary() const;
};

// A breakpoint rule as the core keeps it. The application writes field names as keys ("isEnabled"); the
// core answers in snake_case ("is_enabled").
struct BreakpointRule {
    QString id;
    QString name;
    bool isEnabled = true;
    bool breakOnRequest = true;
    bool breakOnResponse = false;
    BreakpointConditions conditions;

    bool operator==(const BreakpointRule& other) const = default;

    nlohmann::json toJson() const;
    QByteArray toJsonBytes() const;
    static QByteArray listToJsonBytes(const QList<BreakpointRule>& rules);

    // Reads the core's form (snake_case keys converted; the field-name form reads alike). Every top-level
    // key is required; condition keys may be missing or null; a wrong type fails.
    static std::optional<BreakpointRule> fromCoreJson(const nlohmann::json& object);
    static std::optional<BreakpointRule> fromCoreJsonText(const QByteArray& text);
    // All or nothing.
    static std::optional<QList<BreakpointRule>> listFromCoreJsonText(const QByteArray& text);
};

size_t qHash(const BreakpointConditions& conditions, size_t seed = 0);
size_t qHash(const BreakpointRule& rule, size_t seed = 0);

Q_DECLARE_METATYPE(BreakpointRule)
