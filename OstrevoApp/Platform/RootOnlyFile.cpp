#include "Platform/RootOnlyFile.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace Platform {

namespace {

bool writableByOthers(unsigned mode) {
    return (mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

RootOnlyFile::RootOnlyFile(StatFunction stat) : stat_(std::move(stat)) {}

std::optional<RootOnlyFile::Status> RootOnlyFile::systemStat(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return Status{static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode)};
}

RootOnlyFile::Verdict RootOnlyFile::check(const QString& path) const {
    using Kind = Verdict::Kind;
    const QString file = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(file)) {
        return {Kind::changeable, file};
    }
    const std::optional<Status> program = stat_(file);
    if (!program) {
        return {Kind::missing, file};
    }
    if (!S_ISREG(program->mode) || program->owner != 0 || writableByOthers(program->mode)) {
        return {Kind::changeable, file};
    }
    QString folder = file;
    while (folder != QLatin1String("/")) {
        folder = QDir::cleanPath(folder + QLatin1String("/.."));
        const std::optional<Status> status = stat_(folder);
        if (!status || !S_ISDIR(status->mode) || status->owner != 0 ||
            (writableByOthers(status->mode) && (status->mode & S_ISVTX) == 0)) {
            return {Kind::changeable, folder};
        }
    }
    return {Kind::rootOnly, {}};
}

} // namespace Platform
