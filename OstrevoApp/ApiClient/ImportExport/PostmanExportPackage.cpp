#include "ApiClient/ImportExport/PostmanExportPackage.h"

#include "ApiClient/ImportExport/PostmanCollectionBuilder.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace PostmanExportPackage {

namespace {

// Files holding variable values or credentials are readable by their owner only.
void writeAtomically(const QString& path, const QByteArray& data, bool ownerOnly) {
    const Platform::SaveFailures::Quiet toldByTheError;
    QString error;
    if (!Platform::RuleFile::writeFile(path, data, &error, ownerOnly))
        throw PostmanExportError(error);
}

QString exportMoment() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

QString sanitizeExportFileName(const QString& name) {
    QString out = name;
    for (const QChar c : QStringLiteral("/\\:?%*|\"<>"))
        out.replace(c, QLatin1Char('-'));
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("request-export") : out;
}

QString writePostmanExportPackage(const QString& name, const QList<PostmanRequestDraft>& drafts,
                                  const std::optional<QString>& scopeKey, const QString& chosenFile,
                                  const EnvironmentManager& store) {
    const QString base = sanitizeExportFileName(name);
    const QString folder =
        QDir(QFileInfo(chosenFile).absolutePath()).filePath(base + QStringLiteral("-postman-export"));
    if (!QDir().mkpath(folder))
        throw PostmanExportError(QStringLiteral("Could not create the folder %1.").arg(folder));

    const auto collection = PostmanCollectionBuilder::buildPostmanCollection(name, drafts, scopeKey, store);
    const QString collectionFile = base + QStringLiteral(".postman_collection.json");
    writeAtomically(QDir(folder).filePath(collectionFile), collection.fileText(), true);

    QStringList environmentFiles;
    if (scopeKey)
        environmentFiles = writePostmanEnvironmentFiles(scopeKey, folder, base, store);

    writeAtomically(QDir(folder).filePath(readmeFileName),
                    postmanExportReadme(collectionFile, environmentFiles).toUtf8(), false);
    return folder;
}

QStringList writePostmanEnvironmentFiles(const std::optional<QString>& scopeKey, const QString& folder,
                                         const QString& base, const EnvironmentManager& store) {
    const QList<ApiEnvironment> environments = store.environmentsInScope(scopeKey);
    if (environments.isEmpty())
        return {};
    const QString moment = exportMoment();
    const QString prefix = sanitizeExportFileName(base) + QLatin1Char('-');
    const QString suffix = QStringLiteral(".postman_environment.json");
    QStringList written;
    // Compared ignoring case: some file systems do.
    QSet<QString> used;
    for (const ApiEnvironment& environment : environments) {
        const QString stem = prefix + sanitizeExportFileName(environment.name);
        QString fileName = stem + suffix;
        for (int n = 2; used.contains(fileName.toLower()); ++n)
            fileName = stem + QLatin1Char('-') + QString::number(n) + suffix;
        used.insert(fileName.toLower());

        PostmanEnvironmentV21 doc{ApiClientJson::uuidText(environment.id),
                                  environment.name,
                                  postmanEnvironmentValues(environment.variables),
                                  QStringLiteral("environment"),
                                  moment,
                                  QStringLiteral("Quenloft")};
        writeAtomically(QDir(folder).filePath(fileName), doc.fileText(), true);
        written.append(fileName);
    }
    return written;
}

QList<PostmanEnvironmentV21::Value> postmanEnvironmentValues(const QList<EnvVariable>& variables) {
    QList<PostmanEnvironmentV21::Value> values;
    for (const EnvVariable& v : variables)
        values.append({v.key, v.value, QStringLiteral("string"), v.isEnabled});
    for (const QString name : {QStringLiteral("session_token"), QStringLiteral("x_user_token")}) {
        const bool present =
            std::any_of(values.begin(), values.end(),
                        [&name](const PostmanEnvironmentV21::Value& v) { return v.key.toLower() == name; });
        if (!present)
            values.append({name, QString(), QStringLiteral("string"), true});
    }
    return values;
}

QString postmanExportReadme(const QString& collectionFileName, const QStringList& environmentFileNames) {
    QStringList lines = {QStringLiteral("Quenloft Postman Export Package"), QString(),
                         QStringLiteral("1) Import collection first:"),
                         QStringLiteral("   - ") + collectionFileName, QString()};
    if (!environmentFileNames.isEmpty()) {
        lines << QStringLiteral("2) Import one environment file:");
        QStringList sorted = environmentFileNames;
        // Code point order: QString compares UTF-16 units, which differs only beyond the BMP.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
        for (const QString& name : sorted)
            lines << QStringLiteral("   - ") + name;
        lines << QString()
              << QStringLiteral(
                     "3) Select the imported environment in Postman's environment picker before sending.");
    } else {
        lines << QStringLiteral("2) No scoped environment files were generated for this export.")
              << QStringLiteral("   Collection variables are embedded as fallback.");
    }
    lines << QString()
          << QStringLiteral(
                 "Tokens: Exported requests use {{session_token}} (Bearer / Authorization) and "
                 "{{x_user_token}} "
                 "(x-user-token) when a JWT-like value was captured. Set those keys in the active Postman "
                 "environment after you log in there; Postman does not inherit Quenloft's runtime session "
                 "automatically.");
    return lines.join(QLatin1Char('\n'));
}

QString zipExportFolder(const QString& folder) {
    const QFileInfo info(QDir::cleanPath(folder));
    const QString parent = info.absolutePath();
    const QString archive = QDir(parent).filePath(info.fileName() + QStringLiteral(".zip"));
    // zip stores paths as given, so it runs in the parent folder to keep the folder itself as the top entry;
    // "./" keeps a name that begins with "-" from reading as an option (zip drops the "./").
    const ProcessResult result =
        processRunner()->run(QStringLiteral("/usr/bin/env"),
                             {QStringLiteral("-C"), parent, QStringLiteral("zip"), QStringLiteral("-r"),
                              QStringLiteral("-q"), archive, QStringLiteral("./") + info.fileName()},
                             ProcessRunner::defaultTimeLimitMs * 10);
    if (!result.launched)
        throw PostmanExportError(result.standardError);
    if (result.status != 0) {
        throw PostmanExportError(QStringLiteral("The zip command failed with status %1.").arg(result.status),
                                 QStringLiteral("QuenloftExport"), result.status);
    }
    // The archive holds the same values as the folder.
    QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return archive;
}

} // namespace PostmanExportPackage
