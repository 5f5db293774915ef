#include "ApiClient/ImportExport/PostmanExportFlow.h"

#include "ApiClient/ImportExport/FileManagerReveal.h"
#include "ApiClient/ImportExport/PostmanExportPackage.h"
#include "Platform/FileDialogs.h"

#include <QFileInfo>

namespace PostmanExportFlow {

void exportPostmanPackage(Platform::FileDialogs& dialogs, const QList<PostmanRequestDraft>& drafts,
                          const QString& proposedFileName, const std::optional<QString>& scopeKey,
                          const EnvironmentManager& store) {
    Platform::SavePanelOptions options;
    options.proposedFileName = proposedFileName;
    options.allowedFileTypes = {QStringLiteral("json")};
    options.canCreateDirectories = true;
    // The store outlives every panel: it is the shared one, or a test's fixture.
    const EnvironmentManager* environments = &store;
    Platform::FileDialogs* panels = &dialogs;
    dialogs.runSavePanel(options, [drafts, scopeKey, environments, panels](std::optional<QString> chosen) {
        if (!chosen)
            return;
        const QString name = QFileInfo(*chosen).completeBaseName();
        QString folder;
        try {
            folder = PostmanExportPackage::writePostmanExportPackage(name, drafts, scopeKey, *chosen,
                                                                     *environments);
        } catch (const PostmanExportError& e) {
            panels->showAlert(
                {QStringLiteral("Export failed"), e.description(), {QStringLiteral("OK")}, true});
            return;
        }
        showPostmanExportResult(*panels, folder);
    });
}

void exportCollectionPackage(Platform::FileDialogs& dialogs, const std::optional<QString>& host,
                             const QList<PostmanGroup>& groups, const EnvironmentManager& store) {
    if (!host)
        return;
    const QString key = host->trimmed().toLower();
    QList<PostmanRequestDraft> drafts;
    std::optional<QString> firstHost;
    for (const PostmanGroup& group : groups) {
        if (group.host.trimmed().toLower() != key)
            continue;
        if (!firstHost)
            firstHost = group.host;
        drafts += group.items;
    }
    if (drafts.isEmpty())
        return;
    exportPostmanPackage(dialogs, drafts,
                         PostmanExportPackage::sanitizeExportFileName(*firstHost) + QStringLiteral(".json"),
                         key, store);
}

void exportAllCollections(Platform::FileDialogs& dialogs, const QList<PostmanGroup>& groups,
                          const EnvironmentManager& store) {
    QList<PostmanRequestDraft> drafts;
    for (const PostmanGroup& group : groups)
        drafts += group.items;
    if (drafts.isEmpty())
        return;
    exportPostmanPackage(dialogs, drafts, QStringLiteral("sample-collections.json"), std::nullopt, store);
}

void showPostmanExportResult(Platform::FileDialogs& dialogs, const QString& folder) {
    Platform::AlertOptions created{
        QStringLiteral("Postman export package created"),
        folder,
        {QStringLiteral("Open Folder"), QStringLiteral("Create ZIP"), QStringLiteral("Done")}};
    Platform::FileDialogs* panels = &dialogs;
    dialogs.runAlert(created, [folder, panels](int choice) {
        if (choice == 0) {
            FileManagerReveal::reveal(folder);
            return;
        }
        if (choice != 1)
            return;
        QString archive;
        try {
            archive = PostmanExportPackage::zipExportFolder(folder);
        } catch (const PostmanExportError& e) {
            panels->showAlert(
                {QStringLiteral("ZIP creation failed"), e.description(), {QStringLiteral("OK")}, true});
            return;
        }
        Platform::AlertOptions zipped{QStringLiteral("ZIP created"),
                                      archive,
                                      {QStringLiteral("Open ZIP Folder"), QStringLiteral("Done")}};
        panels->runAlert(zipped, [archive](int next) {
            if (next == 0)
                FileManagerReveal::reveal(archive);
        });
    });
}

} // namespace PostmanExportFlow
