#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// Scripts that arrived in an imported file run only after the user has seen them once. Only hashes of the
// texts are kept, outside the saved requests. Main thread.
class ImportedScriptTrust {
public:
    static ImportedScriptTrust& shared();

    // An import brought this text: it needs confirmation before its first run.
    void recordImported(const QString& script);
    // The user accepted it, or wrote it: it runs without asking.
    void trust(const QString& script);
    bool needsConfirmation(const QString& script) const;

private:
    static QByteArray hashOf(const QString& script);
    QSet<QByteArray> pending_;
};
