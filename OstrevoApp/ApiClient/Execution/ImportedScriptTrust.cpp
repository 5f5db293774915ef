#include "ApiClient/Execution/ImportedScriptTrust.h"

#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

ImportedScriptTrust::ImportedScriptTrust(Platform::UserDefaults& store) : store_(&store) {
    for (const QString& hex : store.value(QLatin1String(pendingStorageKey)).toStringList()) {
        const QByteArray hash = QByteArray::fromHex(hex.toLatin1());
        if (hash.size() == 32) {
            pending_.insert(hash);
        }
    }
}

QByteArray ImportedScriptTrust::hashOf(const QString& script) {
    return QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256);
}

void ImportedScriptTrust::recordImported(const QString& script) {
    if (!script.trimmed().isEmpty() && !pending_.contains(hashOf(script))) {
        pending_.insert(hashOf(script));
        save();
    }
}

void ImportedScriptTrust::trust(const QString& script) {
    if (pending_.remove(hashOf(script))) {
        save();
    }
}

bool ImportedScriptTrust::needsConfirmation(const QString& script) const {
    return !script.trimmed().isEmpty() && pending_.contains(hashOf(script));
}

void ImportedScriptTrust::save() const {
    if (!store_) {
        return;
    }
    QStringList hexes;
    for (const QByteArray& hash : pending_) {
        hexes.append(QString::fromLatin1(hash.toHex()));
    }
    std::sort(hexes.begin(), hexes.end());
    store_->setValue(QLatin1String(pendingStorageKey), hexes);
}
