#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Files handed to the application (by the desktop, on the command line or by an open event) go by their
// extension, letter case ignored: "quenpack" is a rule pack, "json" is a rule pack when it says so and HAR
// otherwise, "har" is HAR, anything else is left alone.
enum class FileOpenRoute { rulePack, rulePackOrHar, har, ignore };

FileOpenRoute fileOpenRoute(const QString& path);

// What became of a rule-pack import: imported (no error), refused with the error's text, or cancelled by the
// user, which shows no alert.
struct RulePackImportOutcome {
    RulePackImportOutcome(std::optional<QString> failure = std::nullopt) : error(std::move(failure)) {}
    static RulePackImportOutcome cancelledByUser() {
        RulePackImportOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }

    std::optional<QString> error;
    bool cancelled = false;
};

struct FileOpenHandlers {
    // Reads the file; nothing when it cannot be read.
    std::function<std::optional<QByteArray>(const QString& path)> readFile;
    std::function<bool(const QByteArray& data)> isRulePackData;
    // Imports the bytes of a rule pack, waiting for the import to finish.
    std::function<RulePackImportOutcome(const QByteArray& data)> importRulePack;
    std::function<void(const QString& path)> importHarFile;
    // "Rule pack imported" with its fixed text, or "Could not import rule pack" with the error's text.
    std::function<void()> presentRulePackImportSuccess;
    std::function<void(const QString& error)> presentRulePackImportError;
};

// Routes one file. A JSON file that is a rule pack is imported as a rule pack only, never also as HAR.
void openFile(const QString& path, const FileOpenHandlers& handlers);
// The rule-pack import of one file: an unreadable file reports "Could not read the rule pack: Could not read
// file.".
void importRulePackFile(const QString& path, const FileOpenHandlers& handlers);
