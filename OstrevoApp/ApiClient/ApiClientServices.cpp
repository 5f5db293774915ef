#include "ApiClient/ApiClientServices.h"

#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Platform/AppSupport.h"
#include "Platform/MadeOnce.h"

ApiClientServices::ApiClientServices(Uses uses)
    : uses_(std::move(uses)), cookieJar_(std::make_unique<ApiClientCookieJar>()),
      scriptEngine_(std::make_unique<ApiClientScriptEngine>()),
      requestRunner_(std::make_unique<CurlRequestRunner>(CurlRequestRunner::ProcessLauncher(),
                                                         uses_.clientTrustBundle)) {}

ApiClientServices::~ApiClientServices() = default;

RequestExecutor& ApiClientServices::requestExecutor() {
    return Platform::madeOnce(requestExecutor_,
                              [this] { return std::make_unique<RequestExecutor>(uses_.scheduler); });
}

EnvironmentManager& ApiClientServices::environments() {
    return Platform::madeOnce(environments_, [this] {
        return std::make_unique<EnvironmentManager>(Platform::applicationSupportDirectory(), uses_.settings);
    });
}

ImportedScriptTrust& ApiClientServices::scriptTrust() {
    return Platform::madeOnce(scriptTrust_,
                              [this] { return std::make_unique<ImportedScriptTrust>(uses_.settings); });
}

PostmanWorkspaceViewModel& ApiClientServices::workspace() {
    return Platform::madeOnce(workspace_, [this] {
        return std::make_unique<PostmanWorkspaceViewModel>(uses_.scheduler, environments(), scriptTrust(),
                                                           uses_.navigation);
    });
}

PostmanRequestWorkspace::Services ApiClientServices::requests() {
    PostmanRequestWorkspace::Services services;
    services.environments = &environments();
    services.cookieJar = cookieJar_.get();
    services.scriptEngine = scriptEngine_.get();
    services.runner = requestRunner_.get();
    services.scriptTrust = &scriptTrust();
    return services;
}
