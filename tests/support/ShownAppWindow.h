#pragma once

#include "App/AppServices.h"
#include "App/AreaRegistration.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "Navigation/PanelRegistry.h"

#include <memory>

// The window's content as the application shows it at launch: fresh services with every area registered,
// the window told it is up, shown at the given size.
class ShownAppWindow {
public:
    explicit ShownAppWindow(QSize size = {1280, 800}) {
        services.initialise();
        registerAreas(services, panels);
        content = std::make_unique<ContentView>(services.mainWindowServices(panels));
        services.windowReady();
        content->resize(size);
        content->show();
    }

    AppServices services{fakePlatform()};
    PanelRegistry panels;
    std::unique_ptr<ContentView> content;
};
