#pragma once

#include "ApiClient/Model/PostmanGroup.h"

#include <optional>

class EnvironmentManager;

// The collections table's export actions: save panel, package writer, result alerts. Main thread.
namespace PostmanExportFlow {

// Asks for a file name; the package goes beside it, named after it.
void exportPostmanPackage(const QList<PostmanRequestDraft>& drafts, const QString& proposedFileName,
                          const std::optional<QString>& scopeKey, const EnvironmentManager& store);
// A collection row's export: its requests across groups of the same trimmed, lower-cased host.
void exportCollectionPackage(const std::optional<QString>& host, const QList<PostmanGroup>& groups,
                             const EnvironmentManager& store);
// The root row's export: every request, no scope.
void exportAllCollections(const QList<PostmanGroup>& groups, const EnvironmentManager& store);
void showPostmanExportResult(const QString& folder);

} // namespace PostmanExportFlow
