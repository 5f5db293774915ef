#include "Certificates/FirefoxProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString FirefoxProfiles::configHome(const QString& home, const QString& xdgConfigHome) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as Firefox and the XDG rules do.
    if (!xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome)) {
        return QDir::cleanPath(xdgConfigHome);
    }
    return QDir(home).filePath(QStringLiteral(".config"));
}

QStringList FirefoxProfiles::rootsUnder(const QString& home, const QString& configHome) {
    const QDir dir(home);
    return {dir.filePath(QStringLiteral(".mozilla/firefox")),
            QDir(configHome).filePath(QStringLiteral("mozilla/firefox")),
            dir.filePath(QStringLiteral("snap/firefox/common/.mozilla/firefox")),
            dir.filePath(QStringLiteral(".var/app/org.mozilla.firefox/.mozilla/firefox")),
            dir.filePath(QStringLiteral(".var/app/org.mozilla.firefox/config/mozilla/firefox"))};
}

QStringList FirefoxProfiles::listedIn(const QString& iniPath) {
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    // Read by hand: QSettings would take backslashes and percent signs in a path for escapes.
    const QDir base = QFileInfo(iniPath).absoluteDir();
    QStringList out;
    bool inProfile = false;
    QString path;
    bool relative = true;
    const auto finish = [&] {
        if (inProfile && !path.isEmpty()) {
            out << QDir::cleanPath(relative && QDir::isRelativePath(path) ? base.filePath(path) : path);
        }
        path.clear();
        relative = true;
    };
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            finish();
            inProfile = line.startsWith(QLatin1String("[Profile"), Qt::CaseInsensitive);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inProfile || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0) {
            path = value;
        } else if (key.compare(QLatin1String("IsRelative"), Qt::CaseInsensitive) == 0) {
            relative = value != QLatin1String("0");
        }
    }
    finish();
    return out;
}

QStringList FirefoxProfiles::folders(const QString& home, const QString& configHome) {
    QStringList out;
    QStringList seen;
    for (const QString& root : rootsUnder(home, configHome)) {
        const QDir dir(root);
        QStringList candidates = listedIn(dir.filePath(QStringLiteral("profiles.ini")));
        // A profile folder with a database that no list names yet (copied in, or the list was lost).
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo::exists(dir.filePath(name + QStringLiteral("/cert9.db")))) {
                candidates << dir.filePath(name);
            }
        }
        for (const QString& folder : candidates) {
            const QFileInfo info(folder);
            if (!info.isDir()) {
                continue; // listed but gone, or not made yet: Firefox makes it with its own database
            }
            // Two lists may name one folder, by an absolute path or through a link.
            const QString canonical = info.canonicalFilePath();
            if (seen.contains(canonical)) {
                continue;
            }
            seen << canonical;
            out << folder;
        }
    }
    return out;
}
