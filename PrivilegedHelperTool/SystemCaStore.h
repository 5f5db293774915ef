#pragma once

#include <QString>

// The one thing the helper does for the app on Linux, as root: add or remove the proxy's CA in the system
// store (/usr/local/share/ca-certificates, then update-ca-certificates). Only a file holding exactly one
// certificate whose SHA-256 is the one named is ever written; only files of ours with that SHA-256 are removed.
class SystemCaStore {
public:
    static constexpr qint64 maxPemBytes = 64 * 1024;

    // root is "/" but for tests (a temporary folder).
    explicit SystemCaStore(QString root);
    static SystemCaStore forThisProcess();

    QString folder() const;
    // What the helper prints; the exit status follows ok.
    QString add(const QString& pemPath, const QString& sha256, bool& ok) const;
    QString remove(const QString& sha256, bool& ok) const;

    static bool isFingerprint(const QString& text);

private:
    void refresh() const;

    QString root_;
};
