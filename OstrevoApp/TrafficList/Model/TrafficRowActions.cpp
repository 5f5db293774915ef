#include "TrafficList/Model/TrafficRowActions.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Mapping/MapLocalManager.h"
#include "Platform/Json.h"
#include "Platform/Scheduler.h"
#include "Traffic/EntryReader.h"

#include <QPointer>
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

namespace {

BreakpointRule breakpointRuleFor(const HttpRequest& request, BreakpointPhase phase) {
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
    return rule;
}

} // namespace

void TrafficRowActions::addBreakpointRule(const TrafficEntry& entry, BreakpointPhase phase) const {
    QPointer<BreakpointBridge> bridge(&breakpoints_);
    // The full copy is read off the main thread; the rule is sent from the main thread once it is known.
    auto rule = std::make_shared<BreakpointRule>();
    scheduler_.background(
        nullptr,
        [rule, entry, phase, readFull = reader_.readLater(entry.id)] {
            HttpRequest request = entry.request;
            if (const auto full = readFull()) {
                request = entry.merged(*full, true).request;
            }
            *rule = breakpointRuleFor(request, phase);
        },
        [bridge, rule] {
            if (bridge) {
                bridge->addRule(*rule);
            }
        });
}

void TrafficRowActions::removeBreakpointRule(const TrafficEntry& entry) const {
    if (const auto rule = breakpoints_.ruleMatching(entry)) {
        removeBreakpointRuleFromCore(rule->id);
        return;
    }
    if (!breakpoints_.ruleMatcher().needsBody()) {
        return;
    }
    // A rule on the request body is judged on the full copy, read off the main thread.
    QPointer<BreakpointBridge> bridge(&breakpoints_);
    auto full = std::make_shared<std::optional<TrafficEntry>>();
    scheduler_.background(
        nullptr, [full, readFull = reader_.readLater(entry.id)] { *full = readFull(); },
        [bridge, full] {
            if (!bridge || !*full) {
                return;
            }
            if (const auto rule = bridge->ruleMatching(**full)) {
                removeBreakpointRuleFromCore(rule->id);
            }
        });
}

void TrafficRowActions::removeMapping(const TrafficEntry& entry) const {
    QPointer<MapLocalManager> mapLocal(&mapLocal_);
    mapLocal_.findMapping(entry, reader_, nullptr, [mapLocal](const std::optional<RequestMapping>& mapping) {
        if (mapLocal && mapping) {
            mapLocal->deleteMapping(*mapping);
        }
    });
}

void TrafficRowActions::withMapLocalEntry(const TrafficEntry& entry, const QObject* context,
                                          std::function<void(const TrafficEntry&)> then) const {
    if (!mapLocal_.anyEnabledMappingHasBodyPattern()) {
        then(entry);
        return;
    }
    reader_.read(entry.id, context, [entry, then = std::move(then)](const std::optional<TrafficEntry>& full) {
        then(full ? *full : entry);
    });
}
