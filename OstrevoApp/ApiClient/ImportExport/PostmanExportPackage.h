#pragma once

#include "ApiClient/ImportExport/PostmanEnvironmentV21.h"
#include "ApiClient/Model/EnvVariable.h"
#include "ApiClient/Model/PostmanRequestDraft.h"

#include <QStringList>

#include <stdexcept>

class EnvironmentManager;

// A failed package write or ZIP run; description() is the text the alert shows.
class PostmanExportError : public std::runtime_error {
public:
    explicit PostmanExportError(const QString& text, const QString& domain = QString(), int code = 0)
        : std::runtime_error(text.toStdString()), domain_(domain), code_(code) {}
    QString description() const { return QString::fromUtf8(what()); }
    const QString& domain() const { return domain_; }
    int code() const { return code_; }

private:
    QString domain_;
    int code_;
};

// The folder of files a Postman user imports: collection, scoped environments, README.
namespace PostmanExportPackage {

inline const QString readmeFileName = QStringLiteral("README-import-order.txt");

QString sanitizeExportFileName(const QString& name);
// Writes beside chosenFile (never chosenFile itself) and returns the package folder. Throws
// PostmanExportError.
QString writePostmanExportPackage(const QString& name, const QList<PostmanRequestDraft>& drafts,
                                  const std::optional<QString>& scopeKey, const QString& chosenFile,
                                  const EnvironmentManager& store);
// File names written, in environment order; names that sanitise alike get "-2", "-3", ...
QStringList writePostmanEnvironmentFiles(const std::optional<QString>& scopeKey, const QString& folder,
                                         const QString& base, const EnvironmentManager& store);
QList<PostmanEnvironmentV21::Value> postmanEnvironmentValues(const QList<EnvVariable>& variables);
QString postmanExportReadme(const QString& collectionFileName, const QStringList& environmentFileNames);
// Archive beside the folder holding the folder itself. Throws PostmanExportError.
QString zipExportFolder(const QString& folder);

} // namespace PostmanExportPackage
