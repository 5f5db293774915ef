#include "tls/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ostrevo::core {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

std::mutex failureMutex;
std::optional<WriteFailure> lastFailure;
std::optional<WriteFault> injectedFault;
int writesStarted = 0;

void recordFailure(const std::filesystem::path& path, int err) {
    std::lock_guard lock(failureMutex);
    lastFailure = WriteFailure{path.string(), std::strerror(err)};
}

// The fault a test asked for, when it applies to the write starting now.
std::optional<WriteFault> faultForThisWrite() {
    std::lock_guard lock(failureMutex);
    if (!injectedFault)
        return std::nullopt;
    return writesStarted++ >= injectedFault->skip ? injectedFault : std::nullopt;
}

// Fails like the system would at step.
bool failsAt(const std::optional<WriteFault>& fault, WriteStep step) {
    if (fault && fault->step == step) {
        errno = fault->error;
        return true;
    }
    return false;
}

std::string errnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// Unique per process and call; O_EXCL guards against anything else using the same name.
std::string temporaryName(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    return "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

bool writeBytes(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view data, const std::optional<WriteFault>& fault) {
    if (fault && fault->step == WriteStep::write) {
        // As a disk filling up mid-write: half the bytes land, then the write fails.
        writeBytes(fd, data.substr(0, data.size() / 2));
        errno = fault->error;
        return false;
    }
    return writeBytes(fd, data);
}

void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, unsigned mode,
                         std::string* error) {
    if (path.empty() || !path.has_filename()) {
        setError(error, "invalid file path");
        return false;
    }
    const std::filesystem::path dir = path.parent_path();
    std::filesystem::path tmp;
    int fd = -1;
    const std::optional<WriteFault> fault = faultForThisWrite();
    if (failsAt(fault, WriteStep::open)) {
        recordFailure(path, errno);
        setError(error, errnoText("cannot create a file in " + dir.string(), errno));
        return false;
    }
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / temporaryName(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        recordFailure(path, errno);
        setError(error, errnoText("cannot create " + tmp.string(), errno));
        return false;
    }
    auto fail = [&](const std::string& what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        recordFailure(path, err);
        setError(error, errnoText(what, err));
        return false;
    };
    // The umask may have narrowed the creation mode; the file must end up with exactly `mode`.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return fail("cannot set mode of " + tmp.string());
    if (!writeAll(fd, data, fault))
        return fail("cannot write " + tmp.string());
    if (failsAt(fault, WriteStep::sync) || ::fsync(fd) != 0)
        return fail("cannot sync " + tmp.string());
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        recordFailure(path, err);
        setError(error, errnoText("cannot close " + tmp.string(), err));
        return false;
    }
    if (failsAt(fault, WriteStep::rename) || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        recordFailure(path, err);
        setError(error, errnoText("cannot replace " + path.string(), err));
        return false;
    }
    syncDirectory(dir);
    return true;
}

std::optional<WriteFailure> takeLastWriteFailure() {
    std::lock_guard lock(failureMutex);
    return std::exchange(lastFailure, std::nullopt);
}

void setWriteFaultForTesting(std::optional<WriteFault> fault) {
    std::lock_guard lock(failureMutex);
    injectedFault = fault;
    writesStarted = 0;
}

bool writeOwnerOnlyFile(const std::filesystem::path& path, std::string_view data, std::string* error) {
    const std::filesystem::path dir = path.parent_path();
    if (!dir.empty()) {
        if (!createDataDirectory(dir, error)) {
            recordFailure(path, errno ? errno : EACCES);
            return false;
        }
        ::chmod(dir.c_str(), 0700);
    }
    return writeFileAtomically(path, data, 0600, error);
}

void renameAsideCorrupt(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return;
    const std::string base = path.string() + ".corrupt-" + std::to_string(std::time(nullptr));
    std::string target = base;
    // Two corrupt copies within one second must not overwrite each other.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
        target = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "[Core][Store] cannot move corrupt file %s aside: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "[Core][Store] moved unreadable file %s aside to %s\n", path.c_str(),
                 target.c_str());
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool* missing) {
    if (missing)
        *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing)
            *missing = (errno == ENOENT);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool createDataDirectory(const std::filesystem::path& dir, std::string* error) {
    if (dir.empty()) {
        setError(error, "empty folder path");
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (dir.has_parent_path() && dir.parent_path() != dir && !createDataDirectory(dir.parent_path(), error))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0) {
        ::chmod(dir.c_str(), 0700); // not narrowed by an unusual umask
    } else if (errno != EEXIST) {
        setError(error, errnoText("cannot create folder " + dir.string(), errno));
        return false;
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        setError(error, "not a folder: " + dir.string());
        return false;
    }
    return true;
}

} // namespace ostrevo::core
