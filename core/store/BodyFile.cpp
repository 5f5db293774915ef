#include "store/BodyFile.h"

#include "base/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrevo::core {

BodyFile::BodyFile(std::filesystem::path path, std::string what)
    : path_(std::move(path)), what_(std::move(what)) {}

BodyFile::~BodyFile() {
    unlink();
    if (const int fd = fd_.load(); fd >= 0)
        ::close(fd);
}

bool BodyFile::openLocked() {
    if (fd_.load(std::memory_order_relaxed) >= 0)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    // A file left by an earlier run holds nothing this one can use: it starts empty.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Bodies carry the user's traffic: owner-only whatever the umask or an earlier file's mode.
    ::fchmod(fd, 0600);
    fd_.store(fd, std::memory_order_release);
    named_ = true;
    return true;
}

std::optional<std::uint64_t> BodyFile::append(std::string_view bytes, std::uint64_t limit) {
    std::lock_guard lock(mutex_);
    if (failed_ || refusedAt_ == limit)
        return std::nullopt;
    refusedAt_.reset();
    if (bytes.size() > limit || end_ > limit - bytes.size()) {
        // Once met, the limit holds for smaller bodies too: the entries tell of one limit, not one that
        // comes and goes with each body's size.
        refusedAt_ = limit;
        log::info("Store", what_ + " reached its limit: bodies are no longer kept");
        return std::nullopt;
    }
    if (!openLocked()) {
        failed_ = true;
        log::info("Store", what_ + " could not be created in " + path_.parent_path().string());
        return std::nullopt;
    }
    const std::uint64_t at = end_.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A torn write stays past end_, where the next file's bytes would have gone: nothing reads it.
            failed_ = true;
            log::info("Store", what_ + " full: nothing more is written to it");
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    end_.store(at + bytes.size(), std::memory_order_release);
    return at;
}

std::optional<std::string> BodyFile::read(std::uint64_t at, std::uint32_t size) const {
    std::string out(size, '\0');
    if (!readInto(at, size, out.data()))
        return std::nullopt;
    return out;
}

bool BodyFile::readInto(std::uint64_t at, std::uint32_t size, char* out) const {
    const std::uint64_t end = end_.load(std::memory_order_acquire);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0 || at + size > end)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void BodyFile::unlink() {
    std::lock_guard lock(mutex_);
    if (named_)
        ::unlink(path_.c_str());
    named_ = false;
}

bool BodyFile::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool BodyFile::reachedLimit() const {
    std::lock_guard lock(mutex_);
    return refusedAt_.has_value();
}

} // namespace ostrevo::core
