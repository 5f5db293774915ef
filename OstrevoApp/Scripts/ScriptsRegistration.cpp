#include "Scripts/ScriptsRegistration.h"

#include "Navigation/PanelRegistry.h"
#include "Scripts/Views/ScriptsMainPanelView.h"

void registerScripts(PanelRegistry& panels, ScriptRulesManager& scripts) {
    panels.registerPanel({TrafficRailSection::scripts, QStringLiteral("Scripts"),
                          QStringLiteral("chevron.left.forwardslash.chevron.right"), 90,
                          [&scripts](QWidget* parent) { return new ScriptsMainPanelView(scripts, parent); }});
}
