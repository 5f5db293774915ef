#include "ApiClient/Execution/ImportedScriptTrust.h"

#include <QCryptographicHash>

QByteArray ImportedScriptTrust::hashOf(const QString& script) {
    return QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256);
}

void ImportedScriptTrust::recordImported(const QString& script) {
    if (!script.trimmed().isEmpty()) {
        pending_.insert(hashOf(script));
    }
}

void ImportedScriptTrust::trust(const QString& script) {
    pending_.remove(hashOf(script));
}

bool ImportedScriptTrust::needsConfirmation(const QString& script) const {
    return !script.trimmed().isEmpty() && pending_.contains(hashOf(script));
}
