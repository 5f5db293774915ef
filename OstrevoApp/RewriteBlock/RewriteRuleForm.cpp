#include "RewriteBlock/RewriteRuleForm.h"

#include "Platform/Json.h"
#include "RewriteBlock/FormTrimming.h"
#include "RewriteBlock/RewriteRulesManager.h"

#include <QRegularExpression>

namespace {

template <typename Message> RewriteRuleForm::Side sideFrom(const Message* message) {
    RewriteRuleForm::Side side;
    if (message) {
        side.addHeaders = message->addHeaders;
        side.replaceHeaders = message->replaceHeaders;
        side.removeHeaders = message->removeHeaders;
        if (message->body) {
            side.bodyMode = message->body->mode;
            side.bodyFind = message->body->find.value_or(QString());
            side.bodyReplace = message->body->replaceWith;
        }
    }
    if (side.addHeaders.isEmpty()) {
        side.addHeaders << RewriteHeaderPair::make();
    }
    if (side.replaceHeaders.isEmpty()) {
        side.replaceHeaders << RewriteHeaderPair::make();
    }
    if (side.removeHeaders.isEmpty()) {
        side.removeHeaders << QString();
    }
    return side;
}

QList<RewriteHeaderPair> namedPairs(const QList<RewriteHeaderPair>& rows) {
    QList<RewriteHeaderPair> out;
    for (const RewriteHeaderPair& pair : rows) {
        if (!pair.name.isEmpty()) {
            out << pair;
        }
    }
    return out;
}

QStringList trimmedNames(const QStringList& rows) {
    QStringList out;
    for (const QString& row : rows) {
        const QString name = trimSpacesAndTabs(row);
        if (!name.isEmpty()) {
            out << name;
        }
    }
    return out;
}

std::optional<BodyReplace> bodyFrom(const RewriteRuleForm::Side& side) {
    if (!side.bodyMode) {
        return std::nullopt;
    }
    BodyReplace body;
    body.mode = *side.bodyMode;
    if (body.mode == BodyReplaceMode::findAndReplace) {
        body.find = side.bodyFind;
    }
    body.replaceWith = side.bodyReplace;
    return body;
}

template <typename Message> void applySide(Message& message, const RewriteRuleForm::Side& side) {
    message.addHeaders = namedPairs(side.addHeaders);
    message.replaceHeaders = namedPairs(side.replaceHeaders);
    message.removeHeaders = trimmedNames(side.removeHeaders);
    message.body = bodyFrom(side);
}

} // namespace

RewriteRuleForm::RewriteRuleForm(std::optional<RewriteRule> rule) : rule_(std::move(rule)) {
    if (rule_) {
        name = rule_->name;
        urlPattern = rule_->urlPattern;
        method = rule_->method.value_or(QString());
        if (rule_->response.statusCode) {
            responseStatusCode = QString::number(*rule_->response.statusCode);
        }
    } else {
        newId_ = Platform::newUuidString();
    }
    request = sideFrom(rule_ ? &rule_->request : nullptr);
    response = sideFrom(rule_ ? &rule_->response : nullptr);
}

RewriteRuleForm RewriteRuleForm::prefilled(const QString& urlPattern, const std::optional<QString>& method) {
    RewriteRuleForm form;
    form.urlPattern = urlPattern;
    form.method = method.value_or(QString());
    return form;
}

QString RewriteRuleForm::title() const {
    return isEditing() ? QStringLiteral("Edit Rewrite Rule") : QStringLiteral("Add Rewrite Rule");
}

QString RewriteRuleForm::confirmTitle() const {
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add Rule");
}

bool RewriteRuleForm::canSave() const {
    return !trimSpacesAndTabs(urlPattern).isEmpty();
}

void RewriteRuleForm::setBodyEnabled(Side& side, bool enabled) {
    if (enabled) {
        side.bodyMode = BodyReplaceMode::replace;
    } else {
        side.bodyMode.reset();
    }
}

QString RewriteRuleForm::replacementPlaceholder(BodyReplaceMode mode) {
    switch (mode) {
    case BodyReplaceMode::replace:
        return QStringLiteral("Replacement body text\u2026");
    case BodyReplaceMode::prepend:
        return QStringLiteral("Text to prepend\u2026");
    case BodyReplaceMode::append:
        return QStringLiteral("Text to append\u2026");
    case BodyReplaceMode::findAndReplace:
        // What is found gets replaced, not appended to.
        return QStringLiteral("Replacement text\u2026");
    }
    return {};
}

QString RewriteRuleForm::modeTitle(BodyReplaceMode mode) {
    switch (mode) {
    case BodyReplaceMode::replace:
        return QStringLiteral("Replace Entire Body");
    case BodyReplaceMode::prepend:
        return QStringLiteral("Prepend");
    case BodyReplaceMode::append:
        return QStringLiteral("Append");
    case BodyReplaceMode::findAndReplace:
        return QStringLiteral("Find & Replace");
    }
    return {};
}

std::optional<qint64> RewriteRuleForm::parseStatusCode(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = trimSpacesAndTabs(text);
    if (!wholeNumber.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

RewriteRule RewriteRuleForm::buildRule() const {
    RewriteRule out;
    out.id = rule_ ? rule_->id : newId_;
    out.name = trimSpacesAndTabs(name);
    out.isEnabled = rule_ ? rule_->isEnabled : true;
    out.urlPattern = trimSpacesAndTabs(urlPattern);
    const QString trimmedMethod = trimSpacesAndTabs(method);
    if (!trimmedMethod.isEmpty()) {
        out.method = trimmedMethod.toUpper();
    }
    applySide(out.request, request);
    out.response.statusCode = parseStatusCode(responseStatusCode);
    applySide(out.response, response);
    return out;
}

RewriteRule RewriteRuleForm::save(RewriteRulesManager& manager) const {
    const RewriteRule built = buildRule();
    if (!isEditing() || !manager.update(built)) {
        manager.add(built);
    }
    return built;
}
