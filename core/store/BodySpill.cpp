#include "store/BodySpill.h"

#include "store/BodyFile.h"

#include <algorithm>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ostrevo::core {

namespace {

constexpr std::uint64_t kMostFileLimit = 20'000'000'000ULL;

} // namespace

BodySpill::BodySpill(std::size_t budgetBytes, std::function<std::filesystem::path()> folder)
    : budget_(budgetBytes), folder_(std::move(folder)), limit_(kMostFileLimit) {}

std::uint64_t BodySpill::defaultFileLimit(const std::filesystem::path& folder) {
    // The data folder may not exist yet: its disk is that of the nearest folder up that does.
    std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    struct statvfs disk {};
    while (::statvfs(at.c_str(), &disk) != 0) {
        if (!at.has_parent_path() || at.parent_path() == at)
            return kMostFileLimit;
        at = at.parent_path();
    }
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    return std::min(kMostFileLimit, freeBytes / 4);
}

std::string BodySpill::limitText(std::uint64_t bytes) {
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    static constexpr Unit units[] = {
        {1'000'000'000'000ULL, "TB"}, {1'000'000'000ULL, "GB"}, {1'000'000ULL, "MB"}, {1'000ULL, "KB"}};
    for (const Unit& unit : units) {
        if (bytes < unit.size)
            continue;
        // One decimal, left out when it is 0: "20 GB", "1.5 GB".
        const std::uint64_t tenths =
            bytes / unit.size * 10 + (bytes % unit.size * 10 + unit.size / 2) / unit.size;
        char text[32];
        if (tenths % 10 == 0)
            std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(tenths / 10),
                          unit.name);
        else
            std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                          static_cast<unsigned long long>(tenths % 10), unit.name);
        return text;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void BodySpill::setFileLimit(std::uint64_t bytes) {
    limit_ = bytes;
}

std::optional<std::string> BodySpill::takeLimitNotice() {
    std::lock_guard lock(mutex_);
    if (!noticeLimit_ || noticeGiven_)
        return std::nullopt;
    noticeGiven_ = true;
    return "Bodies are no longer kept: the body file reached its limit of " + limitText(*noticeLimit_);
}

std::string BodySpill::notKeptNote(const BodyFile& file, std::uint64_t limit) {
    if (!file.reachedLimit())
        return "body not kept: the disk is full";
    std::lock_guard lock(mutex_);
    if (!noticeLimit_)
        noticeLimit_ = limit;
    return "body not kept: the body file reached its limit of " + limitText(limit);
}

std::size_t BodySpill::defaultBudget() {
    // Past the budget bodies go to the file first, then the text of finished entries: a long capture then
    // keeps some 250 bytes per entry in memory (its block's fixed part and host, method, url and path) on top
    // of the budget, which a newer entry's text and bodies fill.
    constexpr std::size_t kMost = std::size_t{256} << 20;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMost;
    return std::min(kMost, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4);
}

void BodySpill::side(BodyBytes& body, std::string& notKept, SpilledBodies& spilled,
                     const EntryVersion* previous, bool request) {
    notKept.clear();
    const std::size_t size = body.bytes.size();
    if (size == 0)
        return;
    auto& out = request ? spilled.request : spilled.response;
    if (previous) {
        // A later version of the entry carries the same body: it stays where the first one put it.
        const std::size_t before = request ? previous->requestBodySize() : previous->responseBodySize();
        if (before == size) {
            const SpilledBodies was = previous->spilledBodies();
            if ((request ? was.request : was.response).inFile) {
                out = request ? was.request : was.response;
                body = {};
            }
            return;
        }
    }
    if (entryMemoryInUse() + size <= budget_)
        return;
    if (!spilled.file)
        spilled.file = file();
    const std::uint64_t limit = limit_;
    const auto at = write(spilled.file, body.bytes, limit);
    body = {};
    if (!at) {
        notKept = notKeptNote(*spilled.file, limit);
        return;
    }
    out = {true, *at, static_cast<std::uint32_t>(size)};
}

std::shared_ptr<BodyFile> BodySpill::file() {
    std::lock_guard lock(mutex_);
    if (!file_)
        file_ = std::make_shared<BodyFile>(folder_() / BodyFile::kFileName);
    return file_;
}

std::optional<SpilledBodies> BodySpill::moveOut(const EntryVersion& version) {
    SpilledBodies spilled = version.spilledBodies();
    bool any = false;
    for (const bool request : {true, false}) {
        auto& side = request ? spilled.request : spilled.response;
        const std::size_t size = request ? version.requestBodySize() : version.responseBodySize();
        if (side.inFile || size == 0)
            continue;
        // Into the file the version's other side is in, if it has one: a version reads both from one file.
        if (!spilled.file)
            spilled.file = file();
        const BodyRef body = request ? version.requestBody() : version.responseBody();
        // Past the limit they stay in memory, as with a full disk.
        const auto at = write(spilled.file, body.bytes, limit_);
        if (!at)
            return std::nullopt;
        side = {true, *at, static_cast<std::uint32_t>(size)};
        any = true;
    }
    if (!any)
        return std::nullopt;
    return spilled;
}

SpilledBodies BodySpill::place(EntryRecord& rec, BodyBytes& request, BodyBytes& response,
                               const EntryVersion* previous) {
    SpilledBodies spilled;
    // A later version's new body goes into the file its entry's other body is in: one file per version.
    if (previous)
        spilled.file = previous->spilledBodies().file;
    side(request, rec.request.bodyNotKept, spilled, previous, true);
    if (rec.response)
        side(response, rec.response->bodyNotKept, spilled, previous, false);
    if (!spilled.any())
        spilled.file.reset();
    return spilled;
}

std::shared_ptr<BodyFile> BodySpill::entryFile() {
    std::lock_guard lock(mutex_);
    if (!entryFile_)
        entryFile_ = std::make_shared<BodyFile>(folder_() / kEntryFileName, "entry file");
    return entryFile_;
}

EntryPtr BodySpill::moveTextOut(const EntryVersion& version) {
    if (version.textInFile())
        return nullptr;
    SpilledBodies spilled = version.spilledBodies();
    const bool bodiesInMemory = (version.requestBodySize() && !spilled.request.inFile) ||
                                (version.responseBodySize() && !spilled.response.inFile);
    if (bodiesInMemory) {
        // Bodies leave memory before any text does: a version that cannot shed them keeps its text too.
        const auto moved = moveOut(version);
        if (!moved)
            return nullptr;
        spilled = *moved;
    }
    std::string scratch;
    TextPlace place = placeText(version.snapshotJson(scratch));
    if (!place.file)
        return nullptr;
    return withTextInFile(version, spilled, place);
}

TextPlace BodySpill::placeText(std::string_view json) {
    auto file = entryFile();
    const auto at = write(file, json);
    if (!at)
        return {};
    return {std::move(file), *at};
}

std::optional<std::uint64_t> BodySpill::write(const std::shared_ptr<BodyFile>& file, std::string_view bytes,
                                              std::uint64_t limit) {
    if (!batching_)
        return file->append(bytes, limit);
    if (std::none_of(batch_.begin(), batch_.end(), [&](const auto& f) { return f.first == file; }))
        batch_.emplace_back(file, file->mark());
    return file->stage(bytes, limit);
}

void BodySpill::beginBatch() {
    batching_ = true;
}

bool BodySpill::commitBatch() {
    batching_ = false;
    bool whole = true;
    for (auto& [file, mark] : batch_)
        if (!file->commit() && !mark.failed)
            whole = false;
    if (!whole)
        for (auto& [file, mark] : batch_)
            file->rollBack(mark);
    batch_.clear();
    return whole;
}

void BodySpill::restart() {
    std::lock_guard lock(mutex_);
    if (file_)
        file_->unlink();
    file_.reset();
    if (entryFile_)
        entryFile_->unlink();
    entryFile_.reset();
    noticeLimit_.reset();
    noticeGiven_ = false;
}

void BodySpill::removeFile() {
    std::lock_guard lock(mutex_);
    if (file_)
        file_->unlink();
    if (entryFile_)
        entryFile_->unlink();
}

void BodySpill::removeLeftover(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove(folder / BodyFile::kFileName, ec);
    std::filesystem::remove(folder / kEntryFileName, ec);
}

} // namespace ostrevo::core
