#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A user-written JavaScript rule that changes requests, responses or both; it stays in the application and
// runs through the core's script hooks.
struct ScriptRule {
    enum class AppliesTo { request, response, both };
    static constexpr AppliesTo allAppliesTo[] = {AppliesTo::request, AppliesTo::response, AppliesTo::both};
    static QString appliesToText(AppliesTo value); // "Request", "Response", "Request & Response"
    static std::optional<AppliesTo> appliesToFromText(const QString& text);
    static bool coversRequest(AppliesTo value) { return value != AppliesTo::response; }
    static bool coversResponse(AppliesTo value) { return value != AppliesTo::request; }

    QString id;
    QString name;
    bool isEnabled = true;
    QString urlPattern;
    std::optional<QString> method;
    AppliesTo appliesTo = AppliesTo::request;
    QString scriptCode;

    bool operator==(const ScriptRule& other) const = default;

    // A JSON array, all or nothing.
    static std::optional<QList<ScriptRule>> listFromJson(const QByteArray& text);
    static QByteArray listToJsonBytes(const QList<ScriptRule>& rules);
};
