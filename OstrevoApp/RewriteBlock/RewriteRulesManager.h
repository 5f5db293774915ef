#pragma once

#include "RewriteBlock/RewriteRuleKind.h"

#include <QObject>

// The rewrite rules: "rewrite_rules.json" in the data folder and the core's copy, kept equal to `rules`.
// Created on first use; main thread only.
class RewriteRulesManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* fileName = Platform::RuleKind<RewriteRule>::fileName;

    // Reads the file once; only a list that decoded is taken and pushed.
    explicit RewriteRulesManager(const QString& storagePath, QObject* parent = nullptr);

    const QList<RewriteRule>& rules() const { return rules_; }
    const QString& storagePath() const { return store_.path(); }
    bool contains(const QString& id) const;

    // A direct change: neither stored nor sent until save().
    void setRules(const QList<RewriteRule>& rules);
    // The whole list at once, stored and sent (a rule-pack import).
    bool replaceAll(const QList<RewriteRule>& rules);
    // Appends, then saves.
    bool add(const RewriteRule& rule);
    // Removes every rule with the id, then saves.
    bool remove(const QString& id);

    // Writes the file and pushes the list. When the file could not be written the list goes back to the
    // stored one (rulesChanged), and that is pushed. True when the file was written.
    bool save();
    void setAllEnabled(bool enabled);
    // The first rule with the id; an unknown id changes, writes and sends nothing.
    void toggle(const QString& id);
    // Replaces the first rule with the rule's id and saves; false (and nothing done) when there is none.
    bool update(const RewriteRule& rule);
    void pushToCore();

signals:
    void rulesChanged();

private:
    Platform::RuleStore<QList<RewriteRule>> store_;
    QList<RewriteRule> rules_;
};
