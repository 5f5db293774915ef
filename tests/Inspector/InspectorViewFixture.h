#pragma once

// The inspector as the app builds it, reading a scripted core through an EntryReader on the manual
// scheduler, and an owner of the values behind the paused-exchange editing bindings.

#include "InspectorTestSupport.h"

#include "FakePlatform.h"
#include "Inspector/TrafficDetailBreakpointEditing.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Traffic/EntryReader.h"
#include "WebSocket/WebSocketSessionManager.h"

#include <gtest/gtest.h>

#include <memory>

// Owns the values behind the editing bindings, as the paused-exchange editor does.
struct BindingOwner {
    HttpRequest request;
    std::optional<HttpResponse> response;
    QString requestBodyText;
    QString responseBodyText;
    QString responseStatusCodeText;
    QString responseRawText;

    template <class T> Binding<T> bind(T& value) {
        Binding<T> binding;
        binding.get = [&value] { return value; };
        auto notifier = binding.notifier;
        binding.set = [&value, notifier](const T& next) {
            value = next;
            emit notifier->changed();
        };
        return binding;
    }

    TrafficDetailBreakpointEditing editing(TrafficDetailBreakpointEditing::Stage stage) {
        TrafficDetailBreakpointEditing e;
        e.stage = stage;
        e.request = bind(request);
        e.response = bind(response);
        e.requestBodyText = bind(requestBodyText);
        e.responseBodyText = bind(responseBodyText);
        e.responseStatusCodeText = bind(responseStatusCodeText);
        e.responseRawText = bind(responseRawText);
        return e;
    }
};

struct ViewFixture : ::testing::Test {
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }

    std::unique_ptr<TrafficDetailViewInline>
    makeInspector(const EntryReader* reader = nullptr) {
        TrafficDetailViewInline::Inputs inputs;
        inputs.reader = reader;
        inputs.webSockets = &webSockets;
        auto view = std::make_unique<TrafficDetailViewInline>(inputs, scheduler, testSettings());
        view->resize(1000, 600);
        return view;
    }

    ManualScheduler scheduler;
    WebSocketSessionManager webSockets{Platform::Scheduler::standard()};
    ScriptedCoreEntries core;
    EntryReader entryReader{scheduler};
};

inline QString requestTabShown(TrafficDetailViewInline& view) {
    return rawValue(view.requestPane()->selectedTab());
}
