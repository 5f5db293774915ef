#pragma once

#include "ApiClient/ImportExport/WorkspaceBundle.h"
#include "ApiClient/Model/ApiEnvironment.h"
#include "ApiClient/Model/EnvVariable.h"
#include "ApiClient/Model/PostmanRequestDraft.h"

#include <QList>
#include <QString>

#include <optional>

// The workspace bundle on disk: written owner-only, since it carries environment secrets, and read as the
// first shape it holds: a bundle with something in it, a bare list of requests, or a bare list of
// environments.
class WorkspaceBundleFile {
public:
    struct Contents {
        enum class Shape { bundle, requests, environments };
        Shape shape = Shape::bundle;
        QList<PostmanRequestDraft> requests;
        QList<ApiEnvironment> environments;
        std::optional<QList<EnvVariable>> globals; // a bundle's, when it holds some
    };

    static void write(const QString& path,
                      const QuenloftApiClientImportEnvelope& envelope); // throws QuenloftJSONExportError
    static Contents read(const QString& path); // throws BundleReadError or QuenloftJSONImportError
};
