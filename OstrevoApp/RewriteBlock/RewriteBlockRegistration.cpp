#include "RewriteBlock/RewriteBlockRegistration.h"

#include "Navigation/PanelRegistry.h"
#include "RewriteBlock/RewriteBlockEditors.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "RewriteBlock/Views/BlockListMainPanelView.h"
#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"

void registerRewriteBlock(PanelRegistry& panels, RewriteBlockServices& services) {
    RewriteRulesManager& rewrite = services.rewrite();
    BlockListManager& block = services.block();
    registerRewriteBlockEditors(services.editors(), rewrite, block);
    panels.registerPanel({TrafficRailSection::rewriteRules, QStringLiteral("Rewrite"),
                          QStringLiteral("arrow.triangle.2.circlepath"), 60, [&rewrite](QWidget* parent) {
                              return new RewriteRulesMainPanelView(rewrite, parent);
                          }});
    panels.registerPanel({TrafficRailSection::blockList, QStringLiteral("Block"),
                          QStringLiteral("slash.circle"), 70,
                          [&block](QWidget* parent) { return new BlockListMainPanelView(block, parent); }});
}
