#include "TrafficFiles/TrafficFilesRegistration.h"

#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficFiles/Views/RulePackShareSheet.h"
#include "TrafficFiles/Views/SessionMainPanelView.h"

#include <QMenu>

void registerTrafficFiles(PanelRegistry& panels, TrafficFilesServices& services) {
    const TrafficFilesServices::Uses& uses = services.uses();
    HarSessionLibrary& sessions = services.sessions();
    RulePackService& rulePacks = services.rulePacks();
    NavigationManager& navigation = uses.navigation;
    Platform::FileDialogs& dialogs = uses.dialogs;
    Platform::Workspace& workspace = uses.workspace;
    panels.registerPanel({TrafficRailSection::session, QStringLiteral("Session"),
                          QStringLiteral("clock.arrow.circlepath"), 100,
                          [&sessions, &dialogs](QWidget* parent) {
                              return new SessionMainPanelView(sessions, dialogs, parent);
                          }});

    PanelRegistry::Sheet share;
    share.name = QStringLiteral("rulePackShare");
    share.watch = [&navigation](QObject* context, const std::function<void()>& changed) {
        QObject::connect(&navigation, &NavigationManager::rulePackShareSessionChanged, context, changed);
    };
    share.isRequested = [&navigation] { return navigation.rulePackShareSession().has_value(); };
    share.build = [&navigation, &workspace](QWidget* window) -> QDialog* {
        return new RulePackShareSheet(navigation, *navigation.rulePackShareSession(), workspace, window);
    };
    // Another session to share while the sheet is up replaces the one it shows.
    share.update = [&navigation](QDialog* open) {
        auto* sheet = static_cast<RulePackShareSheet*>(open);
        if (sheet->session() != *navigation.rulePackShareSession()) {
            sheet->setSession(*navigation.rulePackShareSession());
        }
    };
    share.dismissed = [&navigation] { navigation.setRulePackShareSession(std::nullopt); };
    panels.registerSheet(std::move(share));

    panels.registerMenuItems(QStringLiteral("Tools"), [&rulePacks](QMenu* menu) {
        QAction* item = menu->addAction(QStringLiteral("Share rule pack\u2026"));
        QObject::connect(item, &QAction::triggered, &rulePacks, [&rulePacks] { rulePacks.exportRulePack(); });
    });
}
