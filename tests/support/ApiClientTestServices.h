#pragma once

// What the API client's request tabs send through in tests: the given environments, and the application's
// cookie jar, script engine, curl runner and imported-script record from a fresh set of services.

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "App/AppServices.h"

inline PostmanRequestWorkspace::Services apiClientServices(EnvironmentManager& environments,
                                                           AppServices& app) {
    PostmanRequestWorkspace::Services services;
    services.environments = &environments;
    services.cookieJar = &app.apiClient().cookieJar();
    services.scriptEngine = &app.apiClient().scriptEngine();
    services.runner = &app.apiClient().requestRunner();
    services.scriptTrust = &app.apiClient().scriptTrust();
    return services;
}
