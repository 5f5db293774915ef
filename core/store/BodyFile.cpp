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

namespace {

// Bytes at least this large are written from where they are rather than copied to be written later.
constexpr std::size_t kStagedBytes = std::size_t{64} << 10;

} // namespace

std::optional<std::uint64_t> BodyFile::append(std::string_view bytes, std::uint64_t limit) {
    std::lock_guard lock(mutex_);
    const auto at = stageLocked(bytes, limit);
    if (!at || !commitLocked())
        return std::nullopt;
    return at;
}

std::optional<std::uint64_t> BodyFile::stage(std::string_view bytes, std::uint64_t limit) {
    std::lock_guard lock(mutex_);
    return stageLocked(bytes, limit);
}

bool BodyFile::commit() {
    std::lock_guard lock(mutex_);
    return commitLocked();
}

BodyFile::Mark BodyFile::mark() const {
    std::lock_guard lock(mutex_);
    return {end_.load(std::memory_order_relaxed), failed_, refusedAt_};
}

void BodyFile::rollBack(const Mark& mark) {
    std::lock_guard lock(mutex_);
    staged_.clear();
    end_.store(mark.end, std::memory_order_release);
    failed_ = mark.failed;
    refusedAt_ = mark.refusedAt;
}

std::optional<std::uint64_t> BodyFile::stageLocked(std::string_view bytes, std::uint64_t limit) {
    if (failed_ || refusedAt_ == limit)
        return std::nullopt;
    refusedAt_.reset();
    const std::uint64_t at = end_.load(std::memory_order_relaxed) + staged_.size();
    if (bytes.size() > limit || at > limit - bytes.size()) {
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
    if (bytes.size() < kStagedBytes) {
        staged_.append(bytes);
        return at;
    }
    if (!commitLocked() || !writeLocked(bytes, at))
        return std::nullopt;
    end_.store(at + bytes.size(), std::memory_order_release);
    return at;
}

bool BodyFile::commitLocked() {
    if (staged_.empty())
        return !failed_;
    const std::uint64_t at = end_.load(std::memory_order_relaxed);
    const bool whole = writeLocked(staged_, at);
    if (whole)
        end_.store(at + staged_.size(), std::memory_order_release);
    staged_.clear();
    return whole;
}

bool BodyFile::writeLocked(std::string_view bytes, std::uint64_t at) {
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
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
