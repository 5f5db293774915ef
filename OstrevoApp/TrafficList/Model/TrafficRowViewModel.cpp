#include "TrafficList/Model/TrafficRowViewModel.h"

#include "BodyPreview/StatusColor.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Platform/Json.h"
#include "Session/ProxyManager.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "Sidebar/PinManager.h"

#include <QRegularExpression>
#include <QStringDecoder>

std::optional<QString> graphQLOperationName(const HttpRequest& request) {
    if (request.body.isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(request.body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    static const QRegularExpression pattern(QStringLiteral(R"re("operationName"\s*:\s*"([^"]+)")re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The last quoted run of the match is the value.
    static const QRegularExpression valuePattern(QStringLiteral(R"re("([^"]+)"$)re"));
    const QRegularExpressionMatch value = valuePattern.match(match.captured(0));
    if (!value.hasMatch()) {
        return std::nullopt;
    }
    QString name = value.captured(0);
    while (name.startsWith(QLatin1Char('"'))) {
        name.remove(0, 1);
    }
    while (name.endsWith(QLatin1Char('"'))) {
        name.chop(1);
    }
    return QStringLiteral("\"operationName\":\"") + name + QLatin1Char('"');
}

TrafficRowViewModel::TrafficRowViewModel(const TrafficEntry& entry, ProxyManager& proxyManager,
                                         BreakpointBridge& breakpointBridge, PinManager& pinManager,
                                         QObject* parent)
    : QObject(parent), entry_(entry), cachedStatusColor_(statusColor(QStringLiteral("gray"))),
      proxyManager_(proxyManager), breakpointBridge_(breakpointBridge), pinManager_(pinManager) {
    refreshDisplayFields();
    setupSubscriptions();
    refreshMappingState();
    refreshBreakpointState();
    refreshPinnedState();
}

void TrafficRowViewModel::setupSubscriptions() {
    // Queued, like a delivery on the main queue; the row being the context, a gone row receives nothing.
    connect(
        &proxyManager_, &ProxyManager::requestMappingsChanged, this, [this] { refreshMappingState(); },
        Qt::QueuedConnection);
    connect(
        &breakpointBridge_, &BreakpointBridge::activeBreakpointsChanged, this,
        [this] { refreshBreakpointState(); }, Qt::QueuedConnection);
    connect(
        &breakpointBridge_, &BreakpointBridge::rulesChanged, this, [this] { refreshBreakpointState(); },
        Qt::QueuedConnection);
}

void TrafficRowViewModel::update(const TrafficEntry& entry) {
    if (entry.id != entry_.id || entry == entry_) {
        return;
    }
    entry_ = entry;
    refreshDisplayFields();
    emit entryChanged();
    emit changed();
    refreshPinnedState();
    refreshMappingState();
    refreshBreakpointState();
}

void TrafficRowViewModel::refreshDisplayFields() {
    displayUrl_ = entry_.request.url;
    displayClientName_ = entry_.clientName();
    displayMethod_ = entry_.request.method;
    if (entry_.isWebSocket) {
        displayStatusText_ = QStringLiteral("WebSocket");
    } else {
        displayStatusText_ = statusLabel(entry_);
        if (entry_.mapLocal) {
            displayStatusText_ += QStringLiteral(" \u00B7 Local");
        }
    }
    displayTime_ = trafficTimeFormatter().stringFromTimestamp(entry_.request.timestamp);
    if (!entry_.response) {
        displayStatusCode_ = QStringLiteral("\u2014");
    } else if (entry_.breakpointUserAbort) {
        displayStatusCode_ = QStringLiteral("999");
    } else if (entry_.response->statusCode == 0 &&
               entry_.response->statusText.startsWith(QLatin1String("SSL "))) {
        displayStatusCode_ = QStringLiteral("SSL");
    } else if (entry_.response->statusCode != 0) {
        displayStatusCode_ = QString::number(entry_.response->statusCode);
    } else {
        displayStatusCode_ = QStringLiteral("\u2014");
    }
    cachedStatusColor_ = statusColor(statusColorName(entry_));
}

void TrafficRowViewModel::refreshMappingState() {
    const bool value = proxyManager_.matchingMapping(entry_).has_value();
    if (value != hasMapping_) {
        hasMapping_ = value;
        emit hasMappingChanged(value);
        emit changed();
    }
}

void TrafficRowViewModel::refreshBreakpointState() {
    const std::optional<BreakpointState> paused = breakpointBridge_.activeBreakpoint(entry_.id);
    const std::optional<BreakpointRule> rule = breakpointBridge_.ruleMatching(entry_);
    const QString tooltip = breakpointTooltip(paused, rule);
    bool changedAny = false;
    if (paused.has_value() != hasActiveBreakpoint_) {
        hasActiveBreakpoint_ = paused.has_value();
        emit hasActiveBreakpointChanged(hasActiveBreakpoint_);
        changedAny = true;
    }
    if (rule.has_value() != hasBreakpointRule_) {
        hasBreakpointRule_ = rule.has_value();
        emit hasBreakpointRuleChanged(hasBreakpointRule_);
        changedAny = true;
    }
    if (tooltip != breakpointIndicatorTooltip_) {
        breakpointIndicatorTooltip_ = tooltip;
        emit breakpointIndicatorTooltipChanged(tooltip);
        changedAny = true;
    }
    if (changedAny) {
        emit changed();
    }
}

void TrafficRowViewModel::refreshPinnedState() {
    const bool value = !pinManager_.patternsForDomain(entry_).isEmpty();
    if (value != isPinned_) {
        isPinned_ = value;
        emit isPinnedChanged(value);
        emit changed();
    }
}

QString TrafficRowViewModel::breakpointTooltip(const std::optional<BreakpointState>& paused,
                                               const std::optional<BreakpointRule>& rule) {
    if (paused) {
        if (paused->stage == BreakpointState::BreakpointStage::request) {
            return QStringLiteral(
                "Paused at breakpoint (request phase). Traffic is held before the request is "
                "sent to the server.");
        }
        return QStringLiteral("Paused at breakpoint (response phase). Traffic is held before the response is "
                              "delivered to the client.");
    }
    if (rule) {
        const QString prefix = QStringLiteral("Breakpoint armed \u2014 ");
        if (!rule->breakOnRequest) {
            return prefix +
                   QStringLiteral("Pauses when the response is received (before it reaches the client).");
        }
        if (!rule->breakOnResponse) {
            return prefix + QStringLiteral("Pauses before the request is sent to the server.");
        }
        return prefix + QStringLiteral("Pauses when the request is sent and when the response is received.");
    }
    return QString();
}

void TrafficRowViewModel::addBreakpointRule(BreakpointPhase phase) {
    // Snapshot copies carry no bodies; the core's copy has the body the GraphQL pattern is read from.
    HttpRequest request = entry_.request;
    if (const auto full = proxyManager_.entryFromCore(entry_.id); full && full->id == entry_.id) {
        request = entry_.merged(*full, true).request;
    }

    BreakpointRule rule;
    rule.id = Platform::newUuidString();
    rule.name = request.method + QLatin1Char(' ') + request.path;
    switch (phase) {
    case BreakpointPhase::request:
        rule.name += QStringLiteral(" \u00B7 request");
        break;
    case BreakpointPhase::response:
        rule.name += QStringLiteral(" \u00B7 response");
        break;
    case BreakpointPhase::both:
        break;
    }
    rule.isEnabled = true;
    rule.breakOnRequest = phase != BreakpointPhase::response;
    rule.breakOnResponse = phase != BreakpointPhase::request;
    rule.conditions.urlPattern = request.url;
    rule.conditions.method = request.method;
    rule.conditions.host = std::nullopt;
    rule.conditions.statusCode = std::nullopt;
    rule.conditions.bodyPattern = graphQLOperationName(request);
    breakpointBridge_.addRule(rule);
}

void TrafficRowViewModel::removeMapping() {
    if (const auto mapping = proxyManager_.matchingMapping(entry_)) {
        proxyManager_.deleteMapping(*mapping);
    }
}
