// Where captured bodies are kept: in memory while the stored entries take less than the memory budget, past
// it in the body file of the data folder (and when the entries' own text outgrows it, the bodies still in
// memory follow, oldest first, and then the text of finished entries goes to the entry file beside it); when
// the body file cannot be written or has reached its limit, nowhere, and the entry says so.
#pragma once

#include "store/BodyFile.h"
#include "store/Entry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::core {

class BodySpill {
public:
    // folder: the data folder, asked when the first body goes to the file.
    BodySpill(std::size_t budgetBytes, std::function<std::filesystem::path()> folder);

    static constexpr const char* kEntryFileName = "captured-entries.bin";

    // The smaller of 256 MiB and a quarter of this machine's memory.
    static std::size_t defaultBudget();
    // The smaller of 20 GB and a quarter of the free space of folder's disk (the nearest existing folder up).
    static std::uint64_t defaultFileLimit(const std::filesystem::path& folder);
    // The limit as the entries and the notice write it: "20 GB", "1.5 MB", "4 KB", "512 bytes".
    static std::string limitText(std::uint64_t bytes);

    // The most the body file may hold; past it new bodies are not kept. A new limit counts from the bytes the
    // file already holds, and one not yet reached lets bodies in again.
    void setFileLimit(std::uint64_t bytes);
    std::uint64_t fileLimit() const { return limit_; }
    // Once the body file reached its limit: what to tell the user, given once until the file starts afresh.
    std::optional<std::string> takeLimitNotice();

    // Whether bytes more in memory would pass the budget.
    bool overBudget(std::size_t bytes) const { return entryMemoryInUse() + bytes > budget_; }
    // Decides where the bodies of the version about to be made from rec go: those past the budget are written
    // to the file and taken out of request/response (the result names them), those the file could not take
    // are emptied and marked on rec. A body the entry's previous version already placed stays where it is.
    SpilledBodies place(EntryRecord& rec, BodyBytes& request, BodyBytes& response,
                        const EntryVersion* previous);
    // Writes the bodies version still holds in memory to the file, for a copy of it that reads them from
    // there (withSpilledBodies); the sides already in the file stay where they are. Nothing when it holds
    // none in memory or the file could not take them (the version then keeps its bytes).
    std::optional<SpilledBodies> moveOut(const EntryVersion& version);
    // Writes the snapshot text of version to the entry file, and the bodies it still holds in memory to the
    // body file, for a copy of it that reads them from there; null when a file could not take them (the
    // version then stays as it is).
    EntryPtr moveTextOut(const EntryVersion& version);
    // Writes an entry's snapshot text to the entry file: where it is, or no file when it could not be
    // written.
    TextPlace placeText(std::string_view json);
    // From beginBatch() on, what the calls above write to the files is gathered and written at once by
    // commitBatch(), before any version placed there is seen. False when a file did not take it whole: the
    // files are then as before the batch, and the versions made in it must be made again, their bytes written
    // one by one, so that exactly those the files could not take are marked. Recorder thread only.
    void beginBatch();
    bool commitBatch();
    // The traffic was cleared: the files go (versions still held read on from it) and the next body starts
    // a new one, so a full disk freed by the clear is tried again.
    void restart();
    // Quitting: the files' names go at once; what is still held stays readable until released.
    void removeFile();
    // Removes the body and entry files an earlier run left in folder (it ended without removing them).
    static void removeLeftover(const std::filesystem::path& folder);

private:
    void side(BodyBytes& body, std::string& notKept, SpilledBodies& spilled, const EntryVersion* previous,
              bool request);
    // Why a body the file did not take is not kept, as its entry says it.
    std::string notKeptNote(const BodyFile& file, std::uint64_t limit);
    std::shared_ptr<BodyFile> file();
    std::shared_ptr<BodyFile> entryFile();
    std::optional<std::uint64_t> write(const std::shared_ptr<BodyFile>& file, std::string_view bytes,
                                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

    const std::size_t budget_;
    const std::function<std::filesystem::path()> folder_;
    std::mutex mutex_;
    std::shared_ptr<BodyFile> file_;
    std::shared_ptr<BodyFile> entryFile_;
    std::atomic<std::uint64_t> limit_;
    // Set when a body first met the limit; cleared when the notice is taken or the file starts afresh.
    std::optional<std::uint64_t> noticeLimit_;
    bool noticeGiven_ = false;
    // The files the open batch wrote to, each with where it stood before.
    bool batching_ = false;
    std::vector<std::pair<std::shared_ptr<BodyFile>, BodyFile::Mark>> batch_;
};

} // namespace ostrevo::core
