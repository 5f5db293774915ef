#include "App/FileOpenRouting.h"

#include <QFileInfo>

FileOpenRoute fileOpenRoute(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("quenpack")) {
        return FileOpenRoute::rulePack;
    }
    if (extension == QLatin1String("json")) {
        return FileOpenRoute::rulePackOrHar;
    }
    if (extension == QLatin1String("har")) {
        return FileOpenRoute::har;
    }
    return FileOpenRoute::ignore;
}

void importRulePackFile(const QString& path, const FileOpenHandlers& handlers) {
    const std::optional<QByteArray> data = handlers.readFile ? handlers.readFile(path) : std::nullopt;
    if (!data) {
        if (handlers.presentRulePackImportError) {
            handlers.presentRulePackImportError(
                QStringLiteral("Could not read the rule pack: Could not read file."));
        }
        return;
    }
    const RulePackImportOutcome outcome =
        handlers.importRulePack ? handlers.importRulePack(*data) : RulePackImportOutcome(QString());
    if (outcome.cancelled) {
        return;
    }
    if (!outcome.error) {
        if (handlers.presentRulePackImportSuccess) {
            handlers.presentRulePackImportSuccess();
        }
    } else if (handlers.presentRulePackImportError) {
        handlers.presentRulePackImportError(*outcome.error);
    }
}

void openFile(const QString& path, const FileOpenHandlers& handlers) {
    switch (fileOpenRoute(path)) {
    case FileOpenRoute::rulePack:
        importRulePackFile(path, handlers);
        return;
    case FileOpenRoute::rulePackOrHar: {
        const std::optional<QByteArray> data = handlers.readFile ? handlers.readFile(path) : std::nullopt;
        if (data && handlers.isRulePackData && handlers.isRulePackData(*data)) {
            importRulePackFile(path, handlers);
            return;
        }
        break;
    }
    case FileOpenRoute::har:
        break;
    case FileOpenRoute::ignore:
        return;
    }
    if (handlers.importHarFile) {
        handlers.importHarFile(path);
    }
}
