#include "RulePackTestSupport.h"

namespace rulepack_test {

QuenloftRulePack samplePack(const QString& tag) {
    QuenloftRulePack pack;
    pack.exportedAt = QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::UTC);

    MapRemoteRule remote;
    remote.id = tag + QStringLiteral("-remote");
    remote.sourcePattern = QStringLiteral("api.example.test/*");
    remote.destinationScheme = QStringLiteral("https");
    remote.destinationHost = QStringLiteral("staging.example.test");
    remote.destinationPort = 8443;
    pack.mapRemoteRules = {remote};

    RewriteRule rewrite;
    rewrite.id = tag + QStringLiteral("-rewrite");
    rewrite.name = QStringLiteral("Token");
    rewrite.urlPattern = QStringLiteral("*/v1/*");
    rewrite.method = QStringLiteral("POST");
    rewrite.request.addHeaders = {
        RewriteHeaderPair::make(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"))};
    rewrite.response.statusCode = 418;
    pack.rewriteRules = {rewrite};

    BlockRule block;
    block.id = tag + QStringLiteral("-block");
    block.name = QStringLiteral("Ads");
    block.urlPattern = QStringLiteral("*ads.example.test*");
    block.action = BlockRule::BlockAction::statusCode(403);
    BlockRule offBlock = block;
    offBlock.id = tag + QStringLiteral("-block-off");
    offBlock.isEnabled = false;
    offBlock.action = BlockRule::BlockAction::networkError();
    pack.blockRules = {block, offBlock};

    ScriptRule script;
    script.id = tag + QStringLiteral("-script");
    script.name = QStringLiteral("Add debug header");
    script.urlPattern = QStringLiteral("*");
    script.appliesTo = ScriptRule::AppliesTo::both;
    script.scriptCode = QStringLiteral("function modifyRequest(r) { return r; }");
    pack.scriptRules = {script};

    BreakpointRule breakpoint;
    breakpoint.id = tag + QStringLiteral("-breakpoint");
    breakpoint.name = QStringLiteral("Checkout");
    breakpoint.breakOnResponse = true;
    breakpoint.conditions.host = QStringLiteral("shop.example.test");
    breakpoint.conditions.statusCode = 500;
    pack.breakpointRules = {breakpoint};

    RequestMapping mapping;
    mapping.id = tag + QStringLiteral("-mock");
    mapping.name = QStringLiteral("Profile");
    mapping.method = QStringLiteral("GET");
    mapping.url = QStringLiteral("https://api.example.test/profile");
    mapping.path = QStringLiteral("/profile");
    mapping.host = QStringLiteral("api.example.test");
    mapping.statusCode = 200;
    mapping.contentType = QStringLiteral("application/json");
    mapping.responseBody = QStringLiteral("{\"name\":\"Ada\"}");
    mapping.createdAt = 791542800; // whole seconds: the pack keeps no fraction
    pack.requestMappings = {mapping};
    return pack;
}

} // namespace rulepack_test
