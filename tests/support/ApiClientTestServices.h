#pragma once

// What the API client's request tabs send through in tests: the given environments, and the process-wide
// cookie jar, script engine, curl runner and imported-script record unless a test brings its own.

#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"

inline PostmanRequestWorkspace::Services apiClientServices(EnvironmentManager& environments) {
    PostmanRequestWorkspace::Services services;
    services.environments = &environments;
    services.cookieJar = &ApiClientCookieJar::shared();
    services.scriptEngine = &ApiClientScriptEngine::shared();
    services.runner = &CurlRequestRunner::shared();
    services.scriptTrust = &ImportedScriptTrust::shared();
    return services;
}
