#pragma once

#include "MainWindowTestSupport.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointState.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "MainWindow/ContentView.h"

#include <memory>

// The main window's content over a fresh set of services, shown at 1200 by 800 unless a test asks for
// another size.
class ContentViewFixture : public MainWindowFixture {
protected:
    ContentView& build(QSize size = {1200, 800}) {
        content = std::make_unique<ContentView>(mainWindowServices());
        services.app.windowReady();
        content->resize(size);
        content->show();
        settle();
        return *content;
    }

    void TearDown() override {
        content.reset();
        proxy().stopProxy();
        MainWindowFixture::TearDown();
    }

    // A GET paused before it was sent.
    static BreakpointState pausedRequest(const QString& entryId) {
        BreakpointState state;
        state.id = QStringLiteral("p1");
        state.entryId = entryId;
        state.stage = BreakpointState::BreakpointStage::request;
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url = QStringLiteral("https://api.example.com/v1/items");
        request.path = QStringLiteral("/v1/items");
        state.originalRequest = request;
        return state;
    }

    // The pause as the core announces it; true once its overlay shows over the window.
    bool announcePause(const BreakpointState& state) {
        services.app.breakpoints().bridge().replaceActiveBreakpoints({state});
        services.app.breakpoints().bridge().announcePause(state);
        return waitUntil([&] { return content->breakpointOverlay() && content->breakpointOverlay()->isVisible(); });
    }

    std::unique_ptr<ContentView> content;
};
