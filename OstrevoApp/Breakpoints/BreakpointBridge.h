#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointRuleMatcher.h"
#include "Breakpoints/BreakpointState.h"
#include "Traffic/TrafficEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The application's one contact with the core's breakpoints: mirrors the core's rules and paused exchanges
// (changed only when the core reports back), announces each new pause with breakpointCreated, and sends
// rules, resumes and aborts. Main thread only; the core's callbacks decode on its threads and post here.
// Those callbacks carry no context: they reach the bridge made last, until that one is destroyed.
class BreakpointBridge : public QObject {
    Q_OBJECT

public:
    BreakpointBridge();
    ~BreakpointBridge() override;

    // Hands the core the rules file and registers the callbacks of the rules and the paused list.
    void initialise();
    // Registers the hit callback: from now on each new pause is announced. Called once the views that
    // show pauses exist.
    void announcePauses();

    const QList<BreakpointRule>& rules() const { return rules_; }
    const QList<BreakpointState>& activeBreakpoints() const { return activeBreakpoints_; }

    // ".../Ostrevo/breakpoint_rules.json"; creates the folder when missing.
    static QString rulesFileURL();

    void setRulesPath();
    void reloadRules();
    // The first mirrored rule that would pause the exchange, judged on the body the entry carries (a
    // row carries none). In memory: the core is not asked.
    std::optional<BreakpointRule> ruleMatching(const TrafficEntry& entry) const {
        return matcher_.firstMatch(entry);
    }
    // The mirrored rules ready for matching; immutable, so usable on any thread.
    const BreakpointRuleMatcher& ruleMatcher() const { return matcher_; }
    std::optional<BreakpointState> activeBreakpoint(const QString& entryId) const;
    void addRule(const BreakpointRule& rule);
    // Sends each rule whose switch differs from the target, in list order, with the switch at the target;
    // the list itself changes when the core reports it.
    void setAllEnabled(bool enabled);

    // Writes the rules file, has the core read it, and reloads 280 ms later. completion gets no error on
    // success, else the error's text. Setting *cancelled before the wait ends stops the reload.
    using ImportCompletion = std::function<void(std::optional<QString> error)>;
    void importRules(const QList<BreakpointRule>& rules, ImportCompletion completion,
                     std::shared_ptr<std::atomic<bool>> cancelled = {});

    bool hasHostRule(const QString& host) const;
    void enableHostBreakpoint(const QString& host, const std::optional<QString>& appName);
    void removeHostRules(const QString& host);
    static bool isHostRule(const BreakpointRule& rule, const QString& host);

    void executeRequestBreakpoint(const QString& breakpointId, const HttpRequest& request);
    void executeResponseBreakpoint(const QString& breakpointId, const HttpResponse& response);
    void abortBreakpoint(const QString& breakpointId);

    // Used by the callbacks' posted work.
    void replaceRules(QList<BreakpointRule> rules);
    void replaceActiveBreakpoints(QList<BreakpointState> states);
    void announcePause(const BreakpointState& state) { emit breakpointCreated(state); }

signals:
    void rulesChanged();
    void activeBreakpointsChanged();
    // The core paused an exchange.
    void breakpointCreated(const BreakpointState& state);

private:
    QList<BreakpointRule> rules_;
    BreakpointRuleMatcher matcher_;
    QList<BreakpointState> activeBreakpoints_;
};

void removeBreakpointRuleFromCore(const QString& ruleId);
