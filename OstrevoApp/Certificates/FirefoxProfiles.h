#pragma once

#include <QString>
#include <QStringList>

// The Firefox profiles of one user, read from every profiles.ini Firefox keeps: the classic folder, the
// XDG one newer releases make profiles in (under XDG_CONFIG_HOME), and the snap and flatpak packages' own.
class FirefoxProfiles {
public:
    // The user's configuration folder as Firefox takes it: XDG_CONFIG_HOME when it is an absolute path,
    // else .config in the home folder.
    static QString configHome(const QString& home, const QString& xdgConfigHome);

    // The folders profiles.ini may live in.
    static QStringList rootsUnder(const QString& home, const QString& configHome);

    // Every listed profile folder that exists, each once, in the order found, then any folder beside the
    // lists that holds a certificate database. A listed profile need not hold one yet: one never started
    // has none.
    static QStringList folders(const QString& home, const QString& configHome);

    // The profile folders one profiles.ini lists: Path= relative to the file's folder unless IsRelative=0
    // or the path is absolute.
    static QStringList listedIn(const QString& iniPath);
};
