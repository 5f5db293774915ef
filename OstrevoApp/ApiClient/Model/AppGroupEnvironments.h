#pragma once

#include "ApiClient/Model/AppGroupExportPlan.h"

#include <QString>

class EnvironmentManager;

// The environments an app-group export leaves behind: per inferred profile, the collection's environment
// of that name has its base URLs replaced, or is made; the first of them becomes the active one.
class AppGroupEnvironments {
public:
    struct Counts {
        qint64 created = 0;
        qint64 updated = 0;
    };
    static Counts apply(EnvironmentManager& environments, const AppGroupExportPlan& plan,
                        const QString& collectionName);
};
