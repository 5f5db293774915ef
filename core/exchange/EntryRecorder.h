// The entry of one exchange as the exchange fills it in, and its hand-over to the recorder: the record,
// whether it was handed over before, and when the exchange started. The record's storage is the connection's,
// reused from one exchange to the next (an entry made while another holds it has its own).
#pragma once

#include "store/Entry.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrevo::core {

class ExchangeSession;
namespace pipeline {
class ExchangeContext;
}

class EntryRecorder {
public:
    // Takes the entry's sequence number now.
    EntryRecorder(ExchangeSession& session, std::chrono::steady_clock::time_point started);
    ~EntryRecorder();
    EntryRecorder(const EntryRecorder&) = delete;
    EntryRecorder& operator=(const EntryRecorder&) = delete;

    EntryRecord& record() { return rec_; }
    const EntryRecord& record() const { return rec_; }
    std::uint64_t seq() const { return rec_.seq; }
    // Whether the entry has been handed over (so it shows).
    bool published() const { return published_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    // An empty response to fill in, in the storage of the connection's last one; with headersFollow its
    // header slots are left for wire::joinHeadersInto to overwrite.
    RecordedResponse blankResponse(bool headersFollow = false);

    // The entry as the stages have left the exchange so far: the request as it stands and the response
    // once there is one (its body as held, still content-coded).
    void syncWith(const pipeline::ExchangeContext& ctx);
    // Hands the entry as it stands to the recorder.
    void publish();
    // The exchange is complete: its duration, then published.
    void finish();
    // Ends an entry that got no response from the origin: status and text unless it has one already.
    void fail(int status, std::string_view text);
    // The client went away (or the proxy stopped) before the response was complete: the entry says why it
    // ends where it does. Always false: the connection is done.
    bool abort();

private:
    void stampDuration();

    ExchangeSession& session_;
    std::chrono::steady_clock::time_point started_;
    // Used in place rather than moved in and back: moving a record's strings and slots cost more than
    // filling them.
    int slot_; // of the connection's spare records, -1 when both are held already
    std::optional<EntryRecord> own_;
    EntryRecord& rec_;
    bool published_ = false;
};

} // namespace ostrevo::core
