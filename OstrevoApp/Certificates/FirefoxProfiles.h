#pragma once

#include <QString>
#include <QStringList>

// The Firefox profiles of one user, read from every profiles.ini Firefox keeps: the classic folder, the
// XDG one newer releases make profiles in, and the snap and flatpak packages' own.
class FirefoxProfiles {
public:
    // The folders profiles.ini may live in, relative to the home folder.
    static QStringList rootsUnder(const QString& home);

    // Every listed profile folder that exists, each once, in the order found, then any folder beside the
    // lists that holds a certificate database. A listed profile need not hold one yet: one never started
    // has none.
    static QStringList folders(const QString& home);

    // The profile folders one profiles.ini lists: Path= relative to the file's folder unless IsRelative=0
    // or the path is absolute.
    static QStringList listedIn(const QString& iniPath);
};
