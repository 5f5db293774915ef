#include "Breakpoints/BreakpointRuleForm.h"

BreakpointRuleForm::BreakpointRuleForm(const std::optional<BreakpointRule>& rule) : rule_(rule) {
    if (!rule) {
        return;
    }
    name = rule->name;
    isEnabled = rule->isEnabled;
    breakOnRequest_ = rule->breakOnRequest;
    breakOnResponse_ = rule->breakOnResponse;
    const BreakpointConditions& c = rule->conditions;
    urlPattern = c.urlPattern.value_or(QString());
    method = c.method.value_or(QString());
    host = c.host.value_or(QString());
    statusCode = c.statusCode ? QString::number(*c.statusCode) : QString();
    bodyPattern = c.bodyPattern.value_or(QString());
}

QString BreakpointRuleForm::title() const {
    return isNew() ? QStringLiteral("Add Breakpoint Rule") : QStringLiteral("Edit Breakpoint Rule");
}

void BreakpointRuleForm::setBreakOnRequest(bool on) {
    breakOnRequest_ = on;
    if (!on && !breakOnResponse_) {
        breakOnResponse_ = true;
    }
}

void BreakpointRuleForm::setBreakOnResponse(bool on) {
    breakOnResponse_ = on;
    if (!on && !breakOnRequest_) {
        breakOnRequest_ = true;
    }
}

BreakpointRuleForm::Preset BreakpointRuleForm::preset() const {
    if (breakOnRequest_ && !breakOnResponse_) {
        return Preset::requestOnly;
    }
    if (breakOnResponse_ && !breakOnRequest_) {
        return Preset::responseOnly;
    }
    return Preset::requestAndResponse;
}

void BreakpointRuleForm::setPreset(Preset preset) {
    breakOnRequest_ = preset != Preset::responseOnly;
    breakOnResponse_ = preset != Preset::requestOnly;
}

QString BreakpointRuleForm::presetLabel(Preset preset) {
    switch (preset) {
    case Preset::requestOnly:
        return QStringLiteral("Request only");
    case Preset::responseOnly:
        return QStringLiteral("Response only");
    case Preset::requestAndResponse:
        break;
    }
    return QStringLiteral("Request & response");
}

BreakpointRuleForm::StatusCodeReading BreakpointRuleForm::readStatusCode() const {
    const QString text = statusCode.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // A rule with a code it can never see would silently break on nothing, or on everything once dropped.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return {false, std::nullopt};
        }
    }
    bool ok = false;
    const qint64 code = text.toLongLong(&ok);
    if (!ok || code < 100 || code > 999) {
        return {false, std::nullopt};
    }
    if (text.size() != statusCode.size()) {
        // A code typed with blanks around it is not read as one: the rule keeps no status condition.
        return {true, std::nullopt};
    }
    return {true, code};
}

QString BreakpointRuleForm::statusCodeHint() const {
    return readStatusCode().valid ? QString()
                                  : QStringLiteral("Status code must be a number from 100 to 999");
}

bool BreakpointRuleForm::canSave() const {
    return !name.isEmpty() && (breakOnRequest_ || breakOnResponse_) && readStatusCode().valid;
}

BreakpointRule BreakpointRuleForm::rule(const QString& newId) const {
    BreakpointRule out;
    out.id = rule_ ? rule_->id : newId;
    out.name = name;
    out.isEnabled = isEnabled;
    out.breakOnRequest = breakOnRequest_;
    out.breakOnResponse = breakOnResponse_;
    auto kept = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    out.conditions.urlPattern = kept(urlPattern);
    out.conditions.method = kept(method);
    out.conditions.host = kept(host);
    out.conditions.statusCode = readStatusCode().code;
    out.conditions.bodyPattern = kept(bodyPattern.trimmed());
    return out;
}
