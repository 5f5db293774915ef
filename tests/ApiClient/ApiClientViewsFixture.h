#pragma once

// The API-client view tests' fixture: a workspace model on a hand-advanced scheduler, scripted dialogs.

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "FakePlatform.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClientTestServices.h"
#include "ApiClientTestSupport.h"
#include "App/AppServices.h"
#include "FakeCore.h"
#include "FakeFileDialogs.h"
#include "Navigation/NavigationManager.h"
#include "TestSupport.h"

#include <QColor>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

inline QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

inline PostmanRequestDraft draft(const QString& name, const QString& folder, const QString& method = "GET") {
    PostmanRequestDraft d;
    d.id = QUuid::createUuid();
    d.name = name;
    d.method = method;
    d.url = "https://a.test/" + name;
    d.folderHost = folder;
    return d;
}

inline HttpResponse response(quint16 code, const QString& text, const HeaderMap& headers,
                             const QByteArray& body) {
    HttpResponse r;
    r.statusCode = code;
    r.statusText = text;
    r.headers = headers;
    r.body = body;
    return r;
}

inline ApiTestResult result(const QString& name, bool passed, std::optional<QString> error = std::nullopt) {
    ApiTestResult r;
    r.name = name;
    r.passed = passed;
    r.error = std::move(error);
    return r;
}

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
        Platform::UserDefaults::standard().clearAll();
        environments = std::make_unique<EnvironmentManager>(folder.path(), testSettings());
    }
    void TearDown() override {
        if (vm) {
            vm->flushTabSessionWrites();
            vm->persistence().drain();
        }
        waitForBackgroundWork();
        waitUntil([] { return false; }, 20);
    }
    PostmanRequestWorkspace::Services services() { return apiClientServices(*environments, app); }
    PostmanWorkspaceViewModel& model() {
        if (!vm)
            vm = std::make_unique<PostmanWorkspaceViewModel>(scheduler, *environments,
                                                             app.apiClient().scriptTrust(), app.navigation());
        return *vm;
    }
    void load() {
        model().loadIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
    }

    AppServices app{fakePlatform()};
    TempFolder folder;
    ManualScheduler scheduler;
    FakeFileDialogs dialogs;
    std::unique_ptr<EnvironmentManager> environments;
    std::unique_ptr<PostmanWorkspaceViewModel> vm;
};
