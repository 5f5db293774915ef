#include "tls/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ostrevo::core {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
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

bool writeAll(int fd, std::string_view data) {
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
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / temporaryName(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        setError(error, errnoText("cannot create " + tmp.string(), errno));
        return false;
    }
    auto fail = [&](const std::string& what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        setError(error, errnoText(what, err));
        return false;
    };
    // The umask may have narrowed the creation mode; the file must end up with exactly `mode`.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return fail("cannot set mode of " + tmp.string());
    if (!writeAll(fd, data))
        return fail("cannot write " + tmp.string());
    if (::fsync(fd) != 0)
        return fail("cannot sync " + tmp.string());
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        setError(error, errnoText("cannot close " + tmp.string(), err));
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        setError(error, errnoText("cannot replace " + path.string(), err));
        return false;
    }
    syncDirectory(dir);
    return true;
}

bool writeOwnerOnlyFile(const std::filesystem::path& path, std::string_view data, std::string* error) {
    const std::filesystem::path dir = path.parent_path();
    if (!dir.empty()) {
        if (!createDataDirectory(dir, error))
            return false;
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
