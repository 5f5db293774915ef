#pragma once

#include "ApiClient/Model/ApiClientEnums.h"
#include "ApiClient/Model/ApiEnvironment.h"
#include "ApiClient/Model/KVRow.h"
#include "Traffic/TrafficEntry.h"

#include <QStringList>
#include <QUrl>

// Pure rules by which captured traffic becomes saved requests and environments.
namespace CapturedTrafficExport {

enum class ExportEnvironmentProfile { staging, qa, development, production };

QList<ExportEnvironmentProfile> allProfiles();
QString rawValue(ExportEnvironmentProfile profile);
std::optional<ExportEnvironmentProfile> profileFromRaw(const QString& raw);
QString environmentName(ExportEnvironmentProfile profile);
int rank(ExportEnvironmentProfile profile);

struct ProfileMatch {
    ExportEnvironmentProfile primary = ExportEnvironmentProfile::production;
    QList<ExportEnvironmentProfile> matched;
};

QString exportOrigin(const QUrl& url);
QStringList hostTokens(const QString& host);
ProfileMatch exportProfilesForHost(const QString& host);
bool isGraphQLLikeEntry(const QUrl& url, const HttpRequest& request);
QString pathQueryFragment(const QUrl& url);
RequestBodyType inferDraftBodyType(const QList<KVRow>& headers, const QString& body, const QString& method);
QString originSlug(const QString& originText);
QString originPortSuffix(const QUrl& url, const QString& lowerScheme);
QString canonicalEnvironmentName(const QString& name);
// Index of the first environment of that scope (already normalised) standing for the given name.
std::optional<qsizetype> scopedEnvironmentIndex(const QList<ApiEnvironment>& environments,
                                                const std::optional<QString>& scopeKey, const QString& name);

} // namespace CapturedTrafficExport
