#pragma once

#include "ApiClient/Execution/PostmanRequestWorkspace.h"

#include <QString>

#include <memory>

class ApiClientCookieJar;
class ApiClientScriptEngine;
class CurlRequestRunner;
class EditorRouter;
class EnvironmentManager;
class ImportedScriptTrust;
class NavigationManager;
class PostmanWorkspaceViewModel;
class RequestExecutor;

namespace Platform {
class FileDialogs;
class Scheduler;
class UserDefaults;
} // namespace Platform

// The API client's long-lived services: the cookie jar, script engine and curl runner its requests send
// through, made with the area; the request executor (it reaches the core), the environments (they read their
// files), the imported scripts' record and the workspace (they read the settings), each made on first use;
// with the shared services its panel and editor work with. Main thread.
class ApiClientServices {
public:
    struct Uses {
        Platform::Scheduler& scheduler;
        Platform::UserDefaults& settings;
        NavigationManager& navigation;
        EditorRouter& editors;
        Platform::FileDialogs& dialogs;
        // The certificates the requests' curl trusts besides the system's.
        QString clientTrustBundle;
    };

    explicit ApiClientServices(Uses uses);
    ~ApiClientServices();
    ApiClientServices(const ApiClientServices&) = delete;
    ApiClientServices& operator=(const ApiClientServices&) = delete;

    const Uses& uses() const { return uses_; }
    ApiClientCookieJar& cookieJar() { return *cookieJar_; }
    ApiClientScriptEngine& scriptEngine() { return *scriptEngine_; }
    CurlRequestRunner& requestRunner() { return *requestRunner_; }
    RequestExecutor& requestExecutor();
    EnvironmentManager& environments();
    ImportedScriptTrust& scriptTrust();
    PostmanWorkspaceViewModel& workspace();
    // What a request tab sends through: these services, with no confirmation of an imported script's first
    // run (the caller adds one).
    PostmanRequestWorkspace::Services requests();

private:
    Uses uses_;
    std::unique_ptr<ImportedScriptTrust> scriptTrust_;
    std::unique_ptr<ApiClientCookieJar> cookieJar_;
    std::unique_ptr<ApiClientScriptEngine> scriptEngine_;
    std::unique_ptr<CurlRequestRunner> requestRunner_;
    std::unique_ptr<EnvironmentManager> environments_;
    std::unique_ptr<RequestExecutor> requestExecutor_;
    std::unique_ptr<PostmanWorkspaceViewModel> workspace_;
};
