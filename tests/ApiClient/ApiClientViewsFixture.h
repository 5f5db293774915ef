#pragma once

// The API-client view tests' fixture: a workspace model on a hand-advanced scheduler, scripted dialogs.

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"

#include "ApiClientTestSupport.h"
#include "FakeCore.h"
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

// Answers panels and alerts from queues and records what was asked and shown.
class ScriptedDialogs : public Platform::FileDialogs {
public:
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<QStringList> openAnswers;
    std::deque<int> alertAnswers;
    std::vector<Platform::SavePanelOptions> savePanels;
    std::vector<Platform::OpenPanelOptions> openPanels;
    std::vector<Platform::AlertOptions> alerts;

    void runSavePanel(const Platform::SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override {
        savePanels.push_back(options);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        done(answer);
    }
    void runOpenPanel(const Platform::OpenPanelOptions& options,
                      std::function<void(QStringList)> done) override {
        openPanels.push_back(options);
        QStringList answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        done(answer);
    }
    void showAlert(const Platform::AlertOptions& options) override { alerts.push_back(options); }
    void runAlert(const Platform::AlertOptions& options, std::function<void(int)> done) override {
        alerts.push_back(options);
        int answer = -1;
        if (!alertAnswers.empty()) {
            answer = alertAnswers.front();
            alertAnswers.pop_front();
        }
        done(answer);
    }
};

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
        Platform::FileDialogs::setCurrent(&dialogs);
        environments = std::make_unique<EnvironmentManager>(folder.path());
    }
    void TearDown() override {
        Platform::FileDialogs::setCurrent(nullptr);
        if (vm) {
            vm->flushTabSessionWrites();
            vm->persistence().drain();
        }
        QThreadPool::globalInstance()->waitForDone();
        waitUntil([] { return false; }, 20);
    }
    PostmanWorkspaceViewModel& model() {
        if (!vm)
            vm = std::make_unique<PostmanWorkspaceViewModel>(scheduler, environments.get());
        return *vm;
    }
    void load() {
        model().loadIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
    }

    TempFolder folder;
    ManualScheduler scheduler;
    ScriptedDialogs dialogs;
    std::unique_ptr<EnvironmentManager> environments;
    std::unique_ptr<PostmanWorkspaceViewModel> vm;
};
