#include "Platform/RuleFile.h"

#include "Platform/SaveFailures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRuleStore, "com.ostrevo.RuleStore")

namespace Platform {

namespace {

struct InjectedFault {
    std::optional<RuleFile::WriteFault> fault;
    int writesStarted = 0;
};

InjectedFault& injected() {
    static InjectedFault state;
    return state;
}

// The fault a test asked for, when it applies to the write starting now.
std::optional<RuleFile::WriteFault> faultForThisWrite() {
    InjectedFault& state = injected();
    if (!state.fault) {
        return std::nullopt;
    }
    return state.writesStarted++ >= state.fault->skip ? state.fault : std::nullopt;
}

// Fails like the system would at step.
bool failsAt(const std::optional<RuleFile::WriteFault>& fault, RuleFile::WriteStep step) {
    if (fault && fault->step == step) {
        errno = fault->error;
        return true;
    }
    return false;
}

bool writeBytes(int fd, const char* p, qsizetype left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

enum class Written { all, failed, cancelled };

// Takes a document's pieces into the file: gathered up to a slice, then written, a cancel asked before
// each slice. A failure keeps its errno for the report.
class SlicedSink {
public:
    SlicedSink(int fd, const std::optional<RuleFile::WriteFault>& fault,
               const std::function<bool()>& cancelled)
        : fd_(fd), fault_(fault), cancelled_(cancelled) {}

    bool put(const char* data, qsizetype size) {
        if (state_ != Written::all) {
            return false;
        }
        if (qsizetype(buffer_.size()) + size <= RuleFile::writeSlice) {
            buffer_.append(data, std::size_t(size));
            return true;
        }
        return flush() && out(data, size);
    }
    Written finish() {
        flush();
        errno = error_;
        return state_;
    }

private:
    bool flush() {
        if (buffer_.empty() && !fault_) {
            return state_ == Written::all;
        }
        const bool ok = state_ == Written::all && out(buffer_.data(), qsizetype(buffer_.size()));
        buffer_.clear();
        return ok;
    }
    bool out(const char* data, qsizetype size) {
        if (fault_ && fault_->step == RuleFile::WriteStep::write) {
            // As a disk filling up mid-write: half the bytes land, then the write fails.
            writeBytes(fd_, data, size / 2);
            return fail(fault_->error);
        }
        for (qsizetype at = 0; at < size || at == 0; at += RuleFile::writeSlice) {
            if (cancelled_ && cancelled_()) {
                state_ = Written::cancelled;
                return false;
            }
            if (!writeBytes(fd_, data + at, std::min(RuleFile::writeSlice, size - at))) {
                return fail(errno);
            }
            if (size == 0) {
                break;
            }
        }
        return true;
    }
    bool fail(int error) {
        error_ = error;
        state_ = Written::failed;
        return false;
    }

    int fd_;
    const std::optional<RuleFile::WriteFault>& fault_;
    const std::function<bool()>& cancelled_;
    std::string buffer_;
    Written state_ = Written::all;
    int error_ = 0;
};

void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

RuleFile::RuleFile(QString path) : path_(std::move(path)) {}

std::optional<QByteArray> RuleFile::read() {
    read_ = true;
    keepAsideBeforeWrite_ = false;
    QFile file(path_);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        markUnreadable();
        return std::nullopt;
    }
    return file.readAll();
}

void RuleFile::markUnreadable() {
    keepAsideBeforeWrite_ = true;
    qCWarning(lcRuleStore).noquote() << "[RuleStore]" << QFileInfo(path_).fileName()
                                     << "could not be read; starting without its rules. The file is kept as"
                                     << QFileInfo(path_).fileName() + QStringLiteral(".corrupt-<time>")
                                     << "before the next save.";
}

bool RuleFile::keepAside() {
    if (!QFileInfo::exists(path_) && !QFileInfo(path_).isSymLink()) {
        return true;
    }
    const QString base =
        path_ + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString target = base;
    // Two damaged copies within one second must not replace each other.
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(path_, target)) {
        error_ =
            QStringLiteral("The unreadable file ") + path_ + QStringLiteral(" could not be moved aside.");
        qCWarning(lcRuleStore).noquote() << "[RuleStore]" << error_;
        return false;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qCWarning(lcRuleStore).noquote() << "[RuleStore] Kept the unreadable" << QFileInfo(path_).fileName()
                                     << "as" << target;
    return true;
}

bool RuleFile::write(const QByteArray& document) {
    error_.clear();
    if (!read_) {
        // Rules nobody has loaded yet are not replaced unseen.
        read_ = true;
        keepAsideBeforeWrite_ = QFileInfo::exists(path_);
    }
    if (keepAsideBeforeWrite_) {
        if (!keepAside()) {
            SaveFailures::report(path_,
                                 QStringLiteral("the unreadable earlier file could not be moved aside"));
            return false;
        }
        keepAsideBeforeWrite_ = false;
    }
    return writeOwnerOnly(path_, document, &error_);
}

bool RuleFile::makeOwnerOnlyFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

void RuleFile::setFaultForTesting(std::optional<WriteFault> fault) {
    injected() = InjectedFault{fault, 0};
}

bool RuleFile::writeOwnerOnly(const QString& path, const QByteArray& bytes, QString* error) {
    return writeAtomically(path, bytes, Access::ownerOnlyInPrivateFolder, error);
}

bool RuleFile::writeFile(const QString& path, const QByteArray& bytes, QString* error, bool ownerOnly) {
    return writeAtomically(path, bytes, ownerOnly ? Access::ownerOnly : Access::usual, error);
}

bool RuleFile::writeFileCancellable(const QString& path, const QByteArray& bytes,
                                    const std::function<bool()>& cancelled, QString* error) {
    return writeAtomically(path, bytes, Access::usual, error, cancelled);
}

bool RuleFile::writeFileStreamed(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                 const std::function<bool()>& cancelled, QString* error) {
    return writeAtomically(path, produce, Access::usual, error, cancelled);
}

bool RuleFile::writeOwnerOnlyStreamed(const QString& path,
                                      const std::function<bool(const PieceSink&)>& produce, QString* error) {
    return writeAtomically(path, produce, Access::ownerOnlyInPrivateFolder, error, {});
}

bool RuleFile::writeAtomically(const QString& path, const QByteArray& bytes, Access access, QString* error,
                               const std::function<bool()>& cancelled) {
    return writeAtomically(
        path, [&bytes](const PieceSink& sink) { return sink(bytes.constData(), bytes.size()); }, access,
        error, cancelled);
}

bool RuleFile::writeAtomically(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                               Access access, QString* error, const std::function<bool()>& cancelled) {
    const auto fail = [&](const QString& text, int err) {
        const QString reason = QString::fromLocal8Bit(std::strerror(err));
        if (error) {
            *error = text + QStringLiteral(": ") + reason;
        }
        SaveFailures::report(path, reason);
        return false;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (access == Access::ownerOnlyInPrivateFolder && !makeOwnerOnlyFolder(folder) &&
        !QFileInfo(folder).isDir()) {
        return fail(QStringLiteral("Cannot create the folder ") + folder, errno ? errno : EACCES);
    }
    static std::atomic<unsigned> counter{0};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary;
    int fd = -1;
    const std::optional<WriteFault> fault = faultForThisWrite();
    if (failsAt(fault, WriteStep::open)) {
        return fail(QStringLiteral("Cannot create a file in ") + folder, errno);
    }
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                      QStringLiteral(".tmp-") + QString::number(::getpid()) +
                                      QLatin1Char('-') + QString::number(counter.fetch_add(1)));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    access == Access::usual ? 0666 : 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return fail(QStringLiteral("Cannot create a file in ") + folder, errno);
    }
    const auto abandon = [&](const QString& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(what, err);
    };
    // Owner-only is exactly 0600, whatever the umask or the mode of the file it replaces; a usual file is
    // as the umask makes it.
    // A cancel is no failure: the temporary goes, nothing is told.
    const auto drop = [&] {
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };
    if (access != Access::usual && ::fchmod(fd, 0600) != 0) {
        return abandon(QStringLiteral("Cannot write ") + path);
    }
    SlicedSink sink(fd, fault, cancelled);
    const bool produced = produce([&sink](const char* data, qsizetype size) { return sink.put(data, size); });
    switch (sink.finish()) {
    case Written::all:
        if (!produced) {
            return drop();
        }
        break;
    case Written::failed:
        return abandon(QStringLiteral("Cannot write ") + path);
    case Written::cancelled:
        return drop();
    }
    if (failsAt(fault, WriteStep::sync) || ::fsync(fd) != 0) {
        return abandon(QStringLiteral("Cannot write ") + path);
    }
    if (cancelled && cancelled()) {
        return drop();
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("Cannot write ") + path, err);
    }
    if (failsAt(fault, WriteStep::rename) || ::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("Cannot replace ") + path, err);
    }
    syncFolder(QFile::encodeName(folder));
    SaveFailures::saved(path);
    return true;
}

void LoadOrder::finish() {
    loading_ = false;
    auto held = std::move(held_);
    held_.clear();
    for (auto& change : held) {
        change();
    }
}

void LoadOrder::run(std::function<void()> change) {
    if (loading_) {
        held_.push_back(std::move(change));
        return;
    }
    change();
}

} // namespace Platform
