#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace Platform {
class UserDefaults;
}

// Scripts that arrived in an imported file run only after the user has seen them once. Only hashes of the
// texts are kept, outside the saved requests. Main thread.
class ImportedScriptTrust {
public:
    // The hashes still awaiting confirmation, as hex texts.
    static constexpr const char* pendingStorageKey = "apiClient.importedScriptsAwaitingConfirmation.v1";

    ImportedScriptTrust() = default;
    // Keeps the scripts awaiting confirmation in store, so that a restart does not let them run unasked.
    explicit ImportedScriptTrust(Platform::UserDefaults& store);

    // An import brought this text: it needs confirmation before its first run.
    void recordImported(const QString& script);
    // The user accepted it, or wrote it: it runs without asking.
    void trust(const QString& script);
    bool needsConfirmation(const QString& script) const;

private:
    static QByteArray hashOf(const QString& script);
    void save() const;

    QSet<QByteArray> pending_;
    Platform::UserDefaults* store_ = nullptr;
};
