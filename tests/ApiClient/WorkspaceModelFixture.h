#pragma once

// The workspace model tests' fixture: the model over FakeCore, on a scheduler advanced by hand.

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClientTestSupport.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// A saved request as the core stores it. Not draft(): the view tests' fixture has one of another shape.
inline PostmanRequestDraft savedDraft(const QString& name, const QString& folder,
                                      const QString& url = "https://a.test/x") {
    PostmanRequestDraft d;
    d.id = QUuid::createUuid();
    d.name = name;
    d.method = "GET";
    d.url = url;
    d.folderHost = folder;
    d.updatedAt = 10;
    return d;
}

class WorkspaceModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        environments = std::make_unique<EnvironmentManager>(folder.path(), testSettings());
    }
    void TearDown() override {
        if (vm)
            vm->persistence().drain();
        waitUntil([] { return false; }, 20);
        vm.reset();
    }
    PostmanWorkspaceViewModel& make() {
        vm = std::make_unique<PostmanWorkspaceViewModel>(scheduler, *environments, scriptTrust, navigation);
        return *vm;
    }
    void load(PostmanWorkspaceViewModel& w) {
        w.loadIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return w.isLoaded(); }));
    }

    ImportedScriptTrust scriptTrust;
    NavigationManager navigation{testSettings()};
    TempFolder folder;
    ManualScheduler scheduler;
    std::unique_ptr<EnvironmentManager> environments;
    std::unique_ptr<PostmanWorkspaceViewModel> vm;
};
