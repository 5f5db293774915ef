#include "BodyPreview/MediaTempFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MediaTempFiles {

namespace {

QMutex mutex;
QString baseOverride;
bool leftoversRemoved = false;

QString folderPath() {
    const QString base = baseOverride.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                             : baseOverride;
    return QDir(base).filePath(QStringLiteral("ostrevo-media-%1").arg(::getuid()));
}

bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    if ((st.st_mode & 0777) != 0700) {
        return ::chmod(path.constData(), 0700) == 0;
    }
    return true;
}

void removeMediaFilesIn(const QString& dir) {
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("quenloft_media_*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        QFile::remove(QDir(dir).filePath(name));
    }
}

} // namespace

std::optional<QString> folder() {
    QMutexLocker lock(&mutex);
    const QString path = folderPath();
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    if (!isPrivateFolder(native)) {
        return std::nullopt;
    }
    if (!leftoversRemoved) {
        leftoversRemoved = true;
        removeMediaFilesIn(path);
    }
    return path;
}

std::optional<QString> write(const QByteArray& bytes, const QString& extension) {
    const auto dir = folder();
    if (!dir) {
        return std::nullopt;
    }
    const QString name = QStringLiteral("quenloft_media_%1.%2")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), extension);
    const QString path = QDir(*dir).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            return std::nullopt;
        }
        done += n;
    }
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return path;
}

void remove(const QString& path) {
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

void removeLeftovers() {
    if (const auto dir = folder()) {
        removeMediaFilesIn(*dir);
    }
}

void setBaseFolderForTesting(const QString& path) {
    QMutexLocker lock(&mutex);
    baseOverride = path;
    leftoversRemoved = false;
}

} // namespace MediaTempFiles
