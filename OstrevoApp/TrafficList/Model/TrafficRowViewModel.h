#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointState.h"
#include "Traffic/TrafficEntry.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class ProxyManager;
class BreakpointBridge;
class PinManager;

// Which stage a breakpoint rule added from a row pauses.
enum class BreakpointPhase { request, response, both };

// The body pattern that names the request's GraphQL operation ("operationName":"Name"), or nothing.
std::optional<QString> graphQLOperationName(const HttpRequest& request);

// One row of the traffic table: a copy of the exchange, its display texts computed once per change, and the
// rule indicators. Main thread only. Indicator signals fire only when a value really changes.
class TrafficRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasMapping READ hasMapping NOTIFY hasMappingChanged)
    Q_PROPERTY(bool hasActiveBreakpoint READ hasActiveBreakpoint NOTIFY hasActiveBreakpointChanged)
    Q_PROPERTY(bool hasBreakpointRule READ hasBreakpointRule NOTIFY hasBreakpointRuleChanged)
    Q_PROPERTY(QString breakpointIndicatorTooltip READ breakpointIndicatorTooltip NOTIFY
                   breakpointIndicatorTooltipChanged)
    Q_PROPERTY(bool isPinned READ isPinned NOTIFY isPinnedChanged)

public:
    TrafficRowViewModel(const TrafficEntry& entry, ProxyManager& proxyManager,
                        BreakpointBridge& breakpointBridge, PinManager& pinManager,
                        QObject* parent = nullptr);

    bool hasMapping() const { return hasMapping_; }
    bool hasActiveBreakpoint() const { return hasActiveBreakpoint_; }
    bool hasBreakpointRule() const { return hasBreakpointRule_; }
    const QString& breakpointIndicatorTooltip() const { return breakpointIndicatorTooltip_; }
    bool isPinned() const { return isPinned_; }
    const TrafficEntry& entry() const { return entry_; }

    // Cached display texts, read by the table's cells.
    const QString& displayUrl() const { return displayUrl_; }
    const QString& displayClientName() const { return displayClientName_; }
    const QString& displayMethod() const { return displayMethod_; }
    const QString& displayStatusText() const { return displayStatusText_; }
    const QString& displayTime() const { return displayTime_; }
    const QString& displayStatusCode() const { return displayStatusCode_; }
    const QColor& cachedStatusColor() const { return cachedStatusColor_; }

    // Takes a newer copy of the same exchange; another id, or an equal copy, changes nothing.
    void update(const TrafficEntry& entry);
    void addBreakpointRule(BreakpointPhase phase);
    void removeMapping();
    void refreshPinnedState();

    // Tells observers that everything may look different (for example after the interception rules changed).
    void announceChange() { emit changed(); }

    static QString breakpointTooltip(const std::optional<BreakpointState>& paused,
                                     const std::optional<BreakpointRule>& rule);

signals:
    // Any change of the row; the per-property signals follow their own changes.
    void changed();
    void entryChanged();
    void hasMappingChanged(bool value);
    void hasActiveBreakpointChanged(bool value);
    void hasBreakpointRuleChanged(bool value);
    void breakpointIndicatorTooltipChanged(const QString& value);
    void isPinnedChanged(bool value);

private:
    void setupSubscriptions();
    void refreshDisplayFields();
    void refreshMappingState();
    void refreshBreakpointState();

    bool hasMapping_ = false;
    bool hasActiveBreakpoint_ = false;
    bool hasBreakpointRule_ = false;
    QString breakpointIndicatorTooltip_;
    bool isPinned_ = false;
    TrafficEntry entry_;

    QString displayUrl_;
    QString displayClientName_;
    QString displayMethod_;
    QString displayStatusText_;
    QString displayTime_;
    QString displayStatusCode_ = QStringLiteral("\u2014");
    QColor cachedStatusColor_ = QColor(Qt::gray);

    ProxyManager& proxyManager_;
    BreakpointBridge& breakpointBridge_;
    PinManager& pinManager_;
};
