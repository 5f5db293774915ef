#include "store/BodySpill.h"

#include "store/BodyFile.h"

#include <algorithm>
#include <unistd.h>

namespace ostrevo::core {

BodySpill::BodySpill(std::size_t budgetBytes, std::function<std::filesystem::path()> folder)
    : budget_(budgetBytes), folder_(std::move(folder)) {}

std::size_t BodySpill::defaultBudget() {
    // The entries' text stays in memory past the budget too (some 700 bytes each): a long capture of small
    // exchanges ends up at about the budget plus that, so the budget leaves it room.
    constexpr std::size_t kMost = std::size_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMost;
    return std::min(kMost, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4);
}

bool BodySpill::side(BodyBytes& body, bool& notKept, SpilledBodies::Side& out, const EntryVersion* previous,
                     bool request) {
    notKept = false;
    const std::size_t size = body.bytes.size();
    if (size == 0)
        return false;
    if (previous) {
        // A later version of the entry carries the same body: it stays where the first one put it.
        const std::size_t before = request ? previous->requestBodySize() : previous->responseBodySize();
        const auto& spilled = previous->spilledBodies();
        const SpilledBodies::Side* was =
            spilled ? (request ? &spilled->request : &spilled->response) : nullptr;
        if (before == size && was && was->file) {
            out = *was;
            body = {};
            return true;
        }
        if (before == size)
            return false;
    }
    if (entryMemoryInUse() + size <= budget_)
        return false;
    auto file = this->file();
    const auto at = file->append(body.bytes);
    body = {};
    if (!at) {
        notKept = true;
        return false;
    }
    out = {std::move(file), *at, static_cast<std::uint32_t>(size)};
    return true;
}

std::shared_ptr<BodyFile> BodySpill::file() {
    std::lock_guard lock(mutex_);
    if (!file_)
        file_ = std::make_shared<BodyFile>(folder_() / BodyFile::kFileName);
    return file_;
}

std::shared_ptr<const SpilledBodies> BodySpill::moveOut(const EntryVersion& version) {
    const auto& was = version.spilledBodies();
    SpilledBodies spilled;
    if (was)
        spilled = *was;
    bool any = false;
    const auto move = [&](SpilledBodies::Side& side, std::size_t size, bool request) {
        if (side.file || size == 0)
            return true;
        const BodyRef body = request ? version.requestBody() : version.responseBody();
        auto file = this->file();
        const auto at = file->append(body.bytes);
        if (!at)
            return false;
        side = {std::move(file), *at, static_cast<std::uint32_t>(size)};
        any = true;
        return true;
    };
    if (!move(spilled.request, version.requestBodySize(), true) ||
        !move(spilled.response, version.responseBodySize(), false) || !any)
        return nullptr;
    return std::make_shared<const SpilledBodies>(std::move(spilled));
}

std::shared_ptr<const SpilledBodies> BodySpill::place(EntryRecord& rec, BodyBytes& request,
                                                      BodyBytes& response, const EntryVersion* previous) {
    SpilledBodies spilled;
    bool any = side(request, rec.request.bodyNotKept, spilled.request, previous, true);
    if (rec.response)
        any = side(response, rec.response->bodyNotKept, spilled.response, previous, false) || any;
    if (!any)
        return nullptr;
    return std::make_shared<const SpilledBodies>(std::move(spilled));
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
