#include "Scripts/ScriptsRegistration.h"

#include "Navigation/PanelRegistry.h"
#include "Scripts/ScriptsServices.h"
#include "Scripts/Views/ScriptsMainPanelView.h"

void registerScripts(PanelRegistry& panels, ScriptsServices& services) {
    ScriptRulesManager& scripts = services.rules();
    panels.registerPanel({TrafficRailSection::scripts, QStringLiteral("Scripts"),
                          QStringLiteral("chevron.left.forwardslash.chevron.right"), 90,
                          [&scripts](QWidget* parent) { return new ScriptsMainPanelView(scripts, parent); }});
}
