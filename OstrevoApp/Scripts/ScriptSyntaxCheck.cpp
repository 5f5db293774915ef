#include "Scripts/ScriptSyntaxCheck.h"

#include <QJSEngine>

std::optional<QString> scriptSyntaxError(const QString& code) {
    QJSEngine engine;
    QStringList trace;
    // The whole program is compiled before its first statement runs, and that statement throws: the engine's
    // own parser judges the script, on the script's own line numbers, and none of it runs.
    const QJSValue outcome = engine.evaluate(QStringLiteral("throw 0; ") + code, QString(), 1, &trace);
    if (!outcome.isError() || outcome.errorType() != QJSValue::SyntaxError) {
        return std::nullopt;
    }
    QString text = outcome.toString();
    const QJSValue line = outcome.property(QStringLiteral("lineNumber"));
    if (line.isNumber() && line.toInt() > 0) {
        text += QStringLiteral(" (line %1)").arg(line.toInt());
    }
    return text;
}
