#include "Breakpoints/BreakpointBridge.h"

#include "CoreClient/CoreString.h"
#include "CoreClient/CoreWriteFailure.h"
#include "Platform/AppSupport.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/RuleFile.h"

#include "ostrevo_core.h"

#include <QLoggingCategory>
#include <QPointer>

#include <cstdio>

Q_LOGGING_CATEGORY(lcBreakpoint, "com.ostrevo.Breakpoint")

namespace {

// The bridge whose callbacks the core holds: the core's threads reach the application only through it.
// Cleared when it goes, so a report landing later is dropped.
std::atomic<BreakpointBridge*> g_registered{nullptr};

void consoleLine(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void onRulesChanged(const char* json) {
    if (!json) {
        return;
    }
    auto rules = BreakpointRule::listFromCoreJsonText(QByteArray(json));
    if (!rules) {
        return;
    }
    Platform::postMain([rules = std::move(*rules)]() mutable {
        if (BreakpointBridge* bridge = g_registered.load()) {
            bridge->replaceRules(std::move(rules));
        }
    });
}

void onActiveBreakpoints(const char* json) {
    if (!json) {
        return;
    }
    QString error;
    auto infos = BreakpointStateInfo::listFromJsonText(QByteArray(json), &error);
    if (!infos) {
        qCCritical(lcBreakpoint).noquote() << "[BreakpointBridge] active_breakpoints decode failed:" << error;
        consoleLine(QStringLiteral("[BreakpointBridge] active_breakpoints decode failed: ") + error);
        return;
    }
    Platform::postMain([states = BreakpointState::fromInfos(*infos)]() mutable {
        if (BreakpointBridge* bridge = g_registered.load()) {
            bridge->replaceActiveBreakpoints(std::move(states));
        }
    });
}

void onBreakpointHit(const char* json) {
    if (!json) {
        return;
    }
    QString error;
    auto info = BreakpointStateInfo::fromJsonText(QByteArray(json), &error);
    if (!info) {
        qCCritical(lcBreakpoint).noquote() << "[BreakpointBridge] Decode failed:" << error;
        consoleLine(QStringLiteral("[BreakpointBridge] Failed to decode BreakpointStateInfo: ") + error);
        return;
    }
    Platform::postMain([state = BreakpointState::fromInfo(*info)] {
        if (BreakpointBridge* bridge = g_registered.load()) {
            bridge->announcePause(state);
        }
    });
}

void breakpointRulesChangedCallback(const char* json) {
    onRulesChanged(json);
}
void activeBreakpointsCallback(const char* json) {
    onActiveBreakpoints(json);
}
void breakpointHitCallback(const char* json) {
    onBreakpointHit(json);
}

QString trimmedHost(const QString& host) {
    return host.trimmed();
}

} // namespace

BreakpointBridge::BreakpointBridge() {
    g_registered.store(this);
}

BreakpointBridge::~BreakpointBridge() {
    BreakpointBridge* self = this;
    g_registered.compare_exchange_strong(self, nullptr);
}

void BreakpointBridge::initialise() {
    setRulesPath();
    ostrevo_set_rules_changed_callback(&breakpointRulesChangedCallback);
    ostrevo_set_active_breakpoints_changed_callback(&activeBreakpointsCallback);
}

void BreakpointBridge::announcePauses() {
    ostrevo_set_breakpoint_callback(&breakpointHitCallback);
}

QString BreakpointBridge::rulesFileURL() {
    return Platform::applicationSupportFile(QStringLiteral("breakpoint_rules.json"));
}

void BreakpointBridge::setRulesPath() {
    const QByteArray path = rulesFileURL().toUtf8();
    ostrevo_set_breakpoint_rules_path(path.constData());
}

void BreakpointBridge::reloadRules() {
    auto text = takeCoreString(ostrevo_get_all_breakpoint_rules());
    if (!text) {
        return;
    }
    auto rules = BreakpointRule::listFromCoreJsonText(*text);
    if (!rules) {
        return;
    }
    // Queued even on the main thread: callers see the new list after this turn of the event loop.
    QPointer<BreakpointBridge> self(this);
    Platform::postMain([self, rules = std::move(*rules)]() mutable {
        if (self) {
            self->replaceRules(std::move(rules));
        }
    });
}

std::optional<BreakpointState> BreakpointBridge::activeBreakpoint(const QString& entryId) const {
    for (const auto& state : activeBreakpoints_) {
        if (state.entryId == entryId) {
            return state;
        }
    }
    return std::nullopt;
}

void BreakpointBridge::addRule(const BreakpointRule& rule) {
    std::string text;
    try {
        text = Platform::Json::dump(rule.toJson());
    } catch (const nlohmann::json::exception&) {
        return;
    }
    CoreWriteFailure::check(ostrevo_add_breakpoint_rule(text.c_str()), rulesFileURL());
}

void BreakpointBridge::setAllEnabled(bool enabled) {
    const QList<BreakpointRule> current = rules_;
    for (const auto& rule : current) {
        if (rule.isEnabled == enabled) {
            continue;
        }
        BreakpointRule changed = rule;
        changed.isEnabled = enabled;
        addRule(changed);
    }
}

void BreakpointBridge::importRules(const QList<BreakpointRule>& rules, ImportCompletion completion,
                                   std::shared_ptr<std::atomic<bool>> cancelled) {
    const QString path = rulesFileURL();
    QByteArray bytes;
    try {
        bytes = BreakpointRule::listToJsonBytes(rules);
    } catch (const nlohmann::json::exception& e) {
        if (completion) {
            completion(QString::fromUtf8(e.what()));
        }
        return;
    }
    // An import replaces the list whole; the core writes the same file (owner-only) from then on.
    QString error;
    if (!Platform::RuleFile::writeOwnerOnly(path, bytes, &error)) {
        if (completion) {
            completion(error);
        }
        return;
    }
    const QByteArray utf8Path = path.toUtf8();
    ostrevo_set_breakpoint_rules_path(utf8Path.constData());
    Platform::postMainAfter(280, [bridge = QPointer<BreakpointBridge>(this),
                                  completion = std::move(completion), cancelled = std::move(cancelled)] {
        if (cancelled && cancelled->load()) {
            if (completion) {
                completion(QStringLiteral("The operation was cancelled."));
            }
            return;
        }
        if (bridge) {
            bridge->reloadRules();
        }
        if (completion) {
            completion(std::nullopt);
        }
    });
}

bool BreakpointBridge::isHostRule(const BreakpointRule& rule, const QString& host) {
    const auto& c = rule.conditions;
    if (!c.host || c.host->trimmed().isEmpty()) {
        return false;
    }
    if (c.urlPattern || c.method || c.statusCode) {
        return false;
    }
    if (c.bodyPattern && !c.bodyPattern->isEmpty()) {
        return false;
    }
    return c.host->trimmed().toLower() == host.trimmed().toLower();
}

bool BreakpointBridge::hasHostRule(const QString& host) const {
    if (host.trimmed().isEmpty()) {
        return false;
    }
    for (const auto& rule : rules_) {
        if (rule.isEnabled && isHostRule(rule, host)) {
            return true;
        }
    }
    return false;
}

void BreakpointBridge::enableHostBreakpoint(const QString& host, const std::optional<QString>& appName) {
    const QString h = trimmedHost(host);
    if (h.isEmpty()) {
        return;
    }
    for (const auto& rule : rules_) {
        if (isHostRule(rule, h)) {
            if (!rule.isEnabled) {
                BreakpointRule enabled = rule;
                enabled.isEnabled = true;
                addRule(enabled);
            }
            return;
        }
    }
    BreakpointRule rule;
    rule.id = Platform::newUuidString();
    const QString app = appName ? appName->trimmed() : QString();
    rule.name = app.isEmpty() ? QStringLiteral("Breakpoint: ") + h : app + QStringLiteral(": ") + h;
    rule.isEnabled = true;
    rule.breakOnRequest = true;
    rule.breakOnResponse = true;
    rule.conditions.host = h;
    addRule(rule);
}

void BreakpointBridge::removeHostRules(const QString& host) {
    const QString h = trimmedHost(host);
    if (h.isEmpty()) {
        return;
    }
    QStringList ids;
    for (const auto& rule : rules_) {
        if (isHostRule(rule, h)) {
            ids.append(rule.id);
        }
    }
    for (const auto& id : ids) {
        removeBreakpointRuleFromCore(id);
    }
}

void BreakpointBridge::executeRequestBreakpoint(const QString& breakpointId, const HttpRequest& request) {
    std::string text;
    try {
        text = Platform::Json::dump(request.toJson());
    } catch (const nlohmann::json::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        qCCritical(lcBreakpoint).noquote()
            << "[BreakpointBridge] HttpRequest JSON encode failed:" << description;
        consoleLine(QStringLiteral("[BreakpointBridge] HttpRequest JSON encode failed: ") + description);
        return;
    }
    const QByteArray id = breakpointId.toUtf8();
    ostrevo_execute_breakpoint(id.constData(), text.c_str());
}

void BreakpointBridge::executeResponseBreakpoint(const QString& breakpointId, const HttpResponse& response) {
    std::string text;
    try {
        text = Platform::Json::dump(response.toJson());
    } catch (const nlohmann::json::exception& e) {
        qCCritical(lcBreakpoint).noquote()
            << "[BreakpointBridge] HttpResponse JSON encode failed:" << QString::fromUtf8(e.what());
        return;
    }
    const QByteArray id = breakpointId.toUtf8();
    ostrevo_execute_response_breakpoint(id.constData(), text.c_str());
}

void BreakpointBridge::abortBreakpoint(const QString& breakpointId) {
    const QByteArray id = breakpointId.toUtf8();
    ostrevo_abort_breakpoint(id.constData());
}

void BreakpointBridge::replaceRules(QList<BreakpointRule> rules) {
    rules_ = std::move(rules);
    matcher_ = BreakpointRuleMatcher(rules_);
    emit rulesChanged();
}

void BreakpointBridge::replaceActiveBreakpoints(QList<BreakpointState> states) {
    activeBreakpoints_ = std::move(states);
    emit activeBreakpointsChanged();
}

void removeBreakpointRuleFromCore(const QString& ruleId) {
    const QByteArray id = ruleId.toUtf8();
    CoreWriteFailure::check(ostrevo_remove_breakpoint_rule(id.constData()), BreakpointBridge::rulesFileURL());
}
