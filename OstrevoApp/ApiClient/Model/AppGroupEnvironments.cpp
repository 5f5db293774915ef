#include "ApiClient/Model/AppGroupEnvironments.h"

#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/Model/EnvironmentManager.h"

AppGroupEnvironments::Counts AppGroupEnvironments::apply(EnvironmentManager& envs,
                                                         const AppGroupExportPlan& plan,
                                                         const QString& collectionName) {
    using namespace CapturedTrafficExport;
    Counts counts;
    const auto scope = CollectionScope::normalizedCollectionScopeKey(collectionName);
    std::optional<QUuid> remembered;
    for (const auto& [profile, variables] : plan.environments) {
        ApiEnvironment env;
        if (const auto index = scopedEnvironmentIndex(envs.environments(), scope, environmentName(profile))) {
            env = envs.environments()[*index];
            env.collectionScopeKey = scope;
            env.variables.removeIf([](const EnvVariable& v) {
                return v.key == QStringLiteral("base_url") || v.key.startsWith(QStringLiteral("base_url_"));
            });
            ++counts.updated;
        } else {
            env = envs.addEnvironment(environmentName(profile), scope);
            ++counts.created;
        }
        env.variables += variables;
        envs.updateEnvironment(env);
        if (!remembered)
            remembered = env.id;
    }
    if (remembered)
        envs.setActiveEnvironment(remembered);
    return counts;
}
