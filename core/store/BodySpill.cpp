#include "store/BodySpill.h"

#include "store/BodyFile.h"

#include <algorithm>
#include <unistd.h>

namespace ostrevo::core {

BodySpill::BodySpill(std::size_t budgetBytes, std::function<std::filesystem::path()> folder)
    : budget_(budgetBytes), folder_(std::move(folder)) {}

std::size_t BodySpill::defaultBudget() {
    // The entries' text stays in memory past the budget too (some 700 bytes each): once it outgrows the
    // budget every body is in the file, and a long capture of small exchanges takes about that text alone.
    constexpr std::size_t kMost = std::size_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMost;
    return std::min(kMost, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4);
}

void BodySpill::side(BodyBytes& body, bool& notKept, SpilledBodies& spilled, const EntryVersion* previous,
                     bool request) {
    notKept = false;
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
    const auto at = spilled.file->append(body.bytes);
    body = {};
    if (!at) {
        notKept = true;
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
        const auto at = spilled.file->append(body.bytes);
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

void BodySpill::restart() {
    std::lock_guard lock(mutex_);
    if (file_)
        file_->unlink();
    file_.reset();
}

void BodySpill::removeFile() {
    std::lock_guard lock(mutex_);
    if (file_)
        file_->unlink();
}

void BodySpill::removeLeftover(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove(folder / BodyFile::kFileName, ec);
}

} // namespace ostrevo::core
