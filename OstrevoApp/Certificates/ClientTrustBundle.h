#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The authorities the API client's curl checks servers against: the system's store plus the user's own
// trusted certificates, so a server of the user's CA is reached as the proxy reaches it. curl takes one CA
// file in place of its default store, hence the copy of the system store in front. Any thread.
class ClientTrustBundle {
public:
    // systemStores: the places the system's bundle may be, the first readable one taken.
    explicit ClientTrustBundle(QString path, QStringList systemStores = defaultSystemStores());

    const QString& path() const { return path_; }
    // Writes the system store and the certificates (DER) as PEM, atomically and owner-only. Without
    // certificates, or without a system store to put first, the file is removed, so curl keeps to its own
    // store. False when the certificates are not in the file.
    bool update(const QList<QByteArray>& ders) const;

    static QStringList defaultSystemStores();

private:
    QString path_;
    QStringList systemStores_;
};
