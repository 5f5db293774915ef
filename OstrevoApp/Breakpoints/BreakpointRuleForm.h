#pragma once

#include "Breakpoints/BreakpointRule.h"

#include <QString>

#include <optional>

// The rule editor's form: its fields, the stage preset, the rules that keep one stage on, when Save may run
// and the rule Save builds. No widgets, so it is tested as it is.
class BreakpointRuleForm {
public:
    enum class Preset { requestOnly = 0, responseOnly = 1, requestAndResponse = 2 };

    // No rule: a new one, breaking on requests.
    explicit BreakpointRuleForm(const std::optional<BreakpointRule>& rule = std::nullopt);

    bool isNew() const { return !rule_.has_value(); }
    QString title() const;

    QString name;
    bool isEnabled = true;
    QString urlPattern;
    QString method;
    QString host;
    QString statusCode;
    QString bodyPattern;

    bool breakOnRequest() const { return breakOnRequest_; }
    bool breakOnResponse() const { return breakOnResponse_; }
    // Switching a stage off while the other is off turns the other on; switching on changes nothing else.
    void setBreakOnRequest(bool on);
    void setBreakOnResponse(bool on);

    // Neither stage or both read as "Request & response".
    Preset preset() const;
    void setPreset(Preset preset);
    static QString presetLabel(Preset preset);

    // The status code as typed: none when empty, else a code from 100 to 999; a code with blanks around it
    // is valid but gives no condition.
    struct StatusCodeReading {
        bool valid = true;
        std::optional<qint64> code;
    };
    StatusCodeReading readStatusCode() const;
    // Why Save is held back by the status field; empty while it is fine.
    QString statusCodeHint() const;

    bool canSave() const;
    // The rule Save hands the core; for a new rule newId gives its id.
    BreakpointRule rule(const QString& newId) const;

private:
    std::optional<BreakpointRule> rule_;
    bool breakOnRequest_ = true;
    bool breakOnResponse_ = false;
};
