#pragma once

#include "ApiClient/Model/PostmanGroup.h"

#include <optional>

class EnvironmentManager;
namespace Platform {
class FileDialogs;
}

// The collections table's export actions: save panel, package writer, result alerts, all through the dialogs
// handed in (which outlive their panels). Main thread.
namespace PostmanExportFlow {

// Asks for a file name; the package goes beside it, named after it.
void exportPostmanPackage(Platform::FileDialogs& dialogs, const QList<PostmanRequestDraft>& drafts,
                          const QString& proposedFileName, const std::optional<QString>& scopeKey,
                          const EnvironmentManager& store);
// A collection row's export: its requests across groups of the same trimmed, lower-cased host.
void exportCollectionPackage(Platform::FileDialogs& dialogs, const std::optional<QString>& host,
                             const QList<PostmanGroup>& groups, const EnvironmentManager& store);
// The root row's export: every request, no scope.
void exportAllCollections(Platform::FileDialogs& dialogs, const QList<PostmanGroup>& groups,
                          const EnvironmentManager& store);
void showPostmanExportResult(Platform::FileDialogs& dialogs, const QString& folder);

} // namespace PostmanExportFlow
