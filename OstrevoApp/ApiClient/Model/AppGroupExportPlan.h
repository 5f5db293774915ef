#pragma once

#include "ApiClient/ImportExport/CapturedTrafficExport.h"
#include "ApiClient/Model/EnvVariable.h"
#include "ApiClient/Model/PostmanRequestDraft.h"
#include "Traffic/TrafficEntry.h"

#include <QList>
#include <QString>

// Captured requests of one app group turned into saved requests of a collection, each origin behind a
// base_url variable, with the variables each inferred environment profile needs. Nothing is stored here.
class AppGroupExportPlan {
public:
    struct ProfileVariables {
        CapturedTrafficExport::ExportEnvironmentProfile profile;
        QList<EnvVariable> variables;
    };

    static AppGroupExportPlan make(const QList<TrafficEntry>& entries, const QString& collectionName);

    qint64 total = 0;
    qint64 connectSkipped = 0;
    qint64 malformedSkipped = 0;
    qint64 duplicateSkipped = 0;
    qint64 binaryBodies = 0; // exported without their body: not UTF-8
    QList<PostmanRequestDraft> drafts;
    // Every profile some row was inferred for, in profile order.
    QList<ProfileVariables> environments;
};
