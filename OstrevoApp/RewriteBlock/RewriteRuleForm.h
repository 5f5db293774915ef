#pragma once

#include "RewriteBlock/RewriteRule.h"

#include <optional>

class RewriteRulesManager;

// The rewrite rule editor's state and save, apart from its widgets. Every list holds at least one row while
// editing; blank rows are dropped when the rule is built.
class RewriteRuleForm {
public:
    // One side's changes as the form holds them.
    struct Side {
        QList<RewriteHeaderPair> addHeaders;
        QList<RewriteHeaderPair> replaceHeaders;
        QStringList removeHeaders;
        std::optional<BodyReplaceMode> bodyMode; // absent: "Modify body" is off
        QString bodyFind;
        QString bodyReplace; // kept while the switch is off, so turning it on again shows it
    };

    explicit RewriteRuleForm(std::optional<RewriteRule> rule = std::nullopt);
    // A new rule with the pattern (as given) and the method; an exchange's CONNECT method is left out by the
    // caller.
    static RewriteRuleForm prefilled(const QString& urlPattern, const std::optional<QString>& method);

    const std::optional<RewriteRule>& rule() const { return rule_; }
    bool isEditing() const { return rule_.has_value(); }
    QString title() const;        // "Add Rewrite Rule" / "Edit Rewrite Rule"
    QString confirmTitle() const; // "Add Rule" / "Save"
    bool canSave() const;

    QString name;
    QString urlPattern;
    QString method;
    Side request;
    Side response;
    QString responseStatusCode;

    // "Modify body": on selects Replace Entire Body; off clears the mode and keeps the texts.
    static void setBodyEnabled(Side& side, bool enabled);
    // Deleting is refused on the last row, so a list on screen never becomes empty.
    static bool canRemoveRow(qsizetype rowCount) { return rowCount > 1; }
    static QString replacementPlaceholder(BodyReplaceMode mode);
    static QString modeTitle(BodyReplaceMode mode);
    // A decimal signed 64-bit integer, an optional sign and digits only, after trimming; no range check.
    static std::optional<qint64> parseStatusCode(const QString& text);

    RewriteRule buildRule() const;
    // Stores the rule. An edited rule that has left the list meanwhile is added back at the end, so a
    // confirmed edit is never dropped. Returns the rule stored.
    RewriteRule save(RewriteRulesManager& manager) const;

private:
    std::optional<RewriteRule> rule_;
    QString newId_;
};
