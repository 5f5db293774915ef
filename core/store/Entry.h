// Captured exchanges: immutable entry versions with their cached snapshot JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::core {

class BodyFile;

// One value per name, names in received case (repeated names joined).
using HeaderMap = std::vector<std::pair<std::string, std::string>>;
using Body = std::shared_ptr<const std::string>;

// Adds a received header line, joining a repeated name under its first spelling.
void addJoinedHeader(HeaderMap& headers, std::string_view name, std::string_view value);
// The header with exactly that name, else the first whose lower-cased name equals it; "" when missing.
std::string_view headerValue(const HeaderMap& headers, std::string_view name);

std::uint64_t nowMs();
// The one empty body every entry without one shares.
const Body& emptyBody();

struct RecordedRequest {
    std::string method;
    std::string url;
    std::string path;
    std::string version = "HTTP/1.1";
    HeaderMap headers;
    Body body;
    std::uint64_t timestamp = 0;
    // The whole body's size when only its first bytes were kept (the capture limit); 0 when body is whole.
    std::uint64_t cutBodySize = 0;
    // Why the body could not be kept at all (the body file could not take it), as the entry says it; empty
    // when it was kept.
    std::string bodyNotKept;
};

struct RecordedResponse {
    int statusCode = 0;
    std::string statusText;
    std::string version = "HTTP/1.1";
    HeaderMap headers;
    Body body;
    std::uint64_t timestamp = 0;
    std::uint64_t cutBodySize = 0; // as for the request
    std::string bodyNotKept;       // as for the request
};

// The mutable working copy an exchange fills in; every publish turns it into a new EntryVersion.
struct EntryRecord {
    std::uint64_t seq = 0;
    std::string host;
    std::string scheme = "http";
    RecordedRequest request;
    std::optional<RecordedResponse> response;
    std::optional<std::uint64_t> durationMs;
    std::optional<std::string> appName;
    bool mapLocal = false;
    bool isWebSocket = false;
    bool breakpointUserAbort = false;
    // The response body is still arriving: the entry shows what came so far and has no duration yet.
    bool receiving = false;
};

// The same parts as EntryRecord read where they lie (the recorder's packed records), nothing copied: a version
// is built from either. The headers are read from vectors the reader keeps.
using HeaderViews = std::span<const std::pair<std::string_view, std::string_view>>;
struct EntryRecordView {
    struct Request {
        std::string_view method;
        std::string_view url;
        std::string_view path;
        std::string_view version;
        HeaderViews headers;
        Body body; // never read: a version's text has no body bytes
        std::uint64_t timestamp = 0;
        std::uint64_t cutBodySize = 0;
        std::string_view bodyNotKept;
    };
    struct Response {
        int statusCode = 0;
        std::string_view statusText;
        std::string_view version;
        HeaderViews headers;
        Body body;
        std::uint64_t timestamp = 0;
        std::uint64_t cutBodySize = 0;
        std::string_view bodyNotKept;
    };
    std::uint64_t seq = 0;
    std::string_view host;
    std::string_view scheme;
    Request request;
    std::optional<Response> response;
    std::optional<std::uint64_t> durationMs;
    std::optional<std::string_view> appName;
    bool mapLocal = false;
    bool isWebSocket = false;
    bool breakpointUserAbort = false;
    bool receiving = false;

    // A record of its own with the same parts (bodies apart).
    EntryRecord copy() const;
};
// headerValue for headers read where they lie.
std::string_view headerValue(HeaderViews headers, std::string_view name);

enum EntryFlags : std::uint8_t {
    kFlagGraphql = 1,
    kFlagGrpc = 2,
    kFlagRestApi = 4,
};

// Where a version's bodies are when kept in the body file instead of memory; one file holds both.
struct SpilledBodies {
    struct Side {
        bool inFile = false;
        std::uint64_t at = 0;
        std::uint32_t size = 0;
    };
    std::shared_ptr<BodyFile> file; // null when neither side is in a file
    Side request;
    Side response;

    bool any() const { return request.inFile || response.inFile; }
};

// Where a version's snapshot text is when it was moved out of memory to the data folder's entry file.
struct TextPlace {
    std::shared_ptr<BodyFile> file; // null while the text is in memory
    std::uint64_t at = 0;
};

// A body's bytes as read: in place for one held in memory, else a copy read back from the body file (hold
// keeps it alive; bytes stays valid as long as this object and the version).
struct BodyRef {
    std::string_view bytes;
    Body hold;
};

// Bytes every live entry version takes in memory (its block and the bodies it holds), across the process.
std::size_t entryMemoryInUse();

// What the store keeps of one entry version: the cached snapshot JSON, the bodies, and the few fields
// filters and lookups need. The structured headers live only in the JSON, and host, method, url and path
// are read from their spelling in it (a raw copy follows the JSON only when escaping changed the text):
// each version is one allocation, which keeps long captures small. A finished version past the memory budget
// keeps its JSON in the entry file instead: only those four texts stay in its block.
class EntryVersion {
public:
    EntryVersion() = default;
    ~EntryVersion();
    EntryVersion(const EntryVersion&) = delete; // the text lives in the original's allocation
    EntryVersion& operator=(const EntryVersion&) = delete;

    std::uint64_t seq = 0;
    std::uint64_t timestamp = 0;      // request head received
    int statusCode = -1;              // -1 while there is no response
    std::uint32_t requestBodyAt = 0;  // offset of the request's "[]" in snapshotJson()
    std::uint32_t responseBodyAt = 0; // offset of the response's "[]", 0 without response
    bool breakpointUserAbort = false;
    std::uint8_t flags = 0;
    // The exchange is over: later versions only add its client's name.
    bool finished = false;
    std::uint64_t rowKey = 0; // ostrevo_row_key of the snapshot JSON

    // Snapshot form: both bodies written as []. In place while the text is in memory, else read into scratch
    // from the entry file ("null" should that read fail).
    std::string_view snapshotJson(std::string& scratch) const;
    std::size_t snapshotSize() const { return jsonSize_; }
    // Writes the snapshot JSON, snapshotSize() bytes, at out (a failed read writes "null" and spaces).
    void copySnapshotJson(char* out) const;
    bool textInFile() const { return inFile_ & kTextInFile; }
    TextPlace textPlace() const;
    std::string_view host() const { return text(host_); }
    std::string_view method() const;
    std::string_view url() const { return text(url_); }
    std::string_view path() const { return text(path_); }
    // The bodies' bytes (empty for none): a small one lives in this version's own block, a large one is
    // shared with the exchange that read it, and past the memory budget one is read back from the body file.
    BodyRef requestBody() const { return body(0); }
    BodyRef responseBody() const { return body(1); }
    std::size_t requestBodySize() const { return bodySize(0); }
    std::size_t responseBodySize() const { return bodySize(1); }
    // Where the bodies in the body file are (none when both are in memory).
    SpilledBodies spilledBodies() const;
    bool anyBodyInFile() const { return inFile_ & kBodiesInFile; }
    // What this version holds in memory: its block and the bodies kept in memory.
    std::size_t memoryBytes() const;

    bool hasResponse() const { return statusCode >= 0; }
    std::string id() const { return "e" + std::to_string(seq); }
    // Full form: the snapshot JSON with every body byte spliced in.
    std::string fullJson() const;

    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };

private:
    friend struct EntryText;
    std::string_view text(Span s) const { return {text_ + s.at, s.size}; }
    bool inFile(int side) const { return inFile_ & (1 << side); }
    const Span& bodySpan(int side) const { return side ? responseBody_ : requestBody_; }
    const Body* sharedBody(int side) const {
        if (!outside_ || textInFile())
            return nullptr;
        const auto* shared = static_cast<const SharedBodies*>(outside_.get());
        const Body& b = side ? shared->response : shared->request;
        return b ? &b : nullptr;
    }
    BodyRef body(int side) const;
    std::size_t bodySize(int side) const {
        const Body* shared = sharedBody(side);
        return shared ? (*shared)->size() : bodySpan(side).size;
    }

    // Bodies kept by reference outside the block (large ones): rare, so apart.
    struct SharedBodies {
        Body request;
        Body response;
    };

    const char* text_ = nullptr; // in the same allocation, after this object
    std::uint32_t jsonSize_ = 0;
    static constexpr std::uint8_t kBodiesInFile = 3;
    static constexpr std::uint8_t kTextInFile = 4;
    // bit 0: the request's body is in bodyFile_, bit 1: the response's; kTextInFile: the JSON is in the entry
    // file outside_ holds.
    std::uint8_t inFile_ = 0;
    // One of the usual methods by number (method_ is then empty), 0 for one spelled in the block.
    std::uint8_t methodCode_ = 0;
    Span host_;
    Span method_;
    Span url_;
    Span path_;
    // A body in the block: where; a body in the file: its size only. Empty for a shared one.
    Span requestBody_;
    Span responseBody_;
    // What the version holds outside its block: the large bodies kept by reference (SharedBodies), or once
    // its JSON is in the entry file, that file (BodyFile; such a version holds no body in memory but in its
    // block).
    std::shared_ptr<const void> outside_;
    std::shared_ptr<BodyFile> bodyFile_;
    std::uint64_t fileAt_[2] = {0, 0};
    std::uint64_t textAt_ = 0; // where the JSON is in the entry file
    const BodyFile* textFile() const { return static_cast<const BodyFile*>(outside_.get()); }
};

using EntryPtr = std::shared_ptr<const EntryVersion>;

// A body as a version is made from: its bytes, and the string they are in when it may be kept by reference.
struct BodyBytes {
    std::string_view bytes;
    Body shared;
};

EntryPtr makeVersion(const EntryRecord& record);
// The same with the bodies given apart (the record's are not read): small ones are copied into the version's
// own block, so the caller's bytes need to last only for the call. A side spilled names in the body file is
// not held in memory (give it no bytes).
EntryPtr makeVersion(const EntryRecord& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     const SpilledBodies& spilled = {});
// Where a version's JSON is written instead of its block: the place, or none to keep it in the block.
using TextPlacer = std::function<TextPlace(std::string_view json)>;
// The same, its JSON given to placeText first: where that names a file, the version reads it from there.
EntryPtr makeVersion(const EntryRecord& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     const SpilledBodies& spilled, const TextPlacer& placeText);

struct BodyOffsets {
    std::size_t request = 0;
    std::size_t response = 0;
    // Where the JSON strings of host, method, url and path begin (after the opening quote).
    std::size_t host = 0;
    std::size_t method = 0;
    std::size_t url = 0;
    std::size_t path = 0;
    // Just past the request's object: the text before it is the same for each version of one request.
    std::size_t requestEnd = 0;
};

// What a version of an exchange under way leaves for its next version: the next one nearly always carries the
// same request, whose classification and text up to the request's end (id, host, scheme, request) it reuses.
struct RequestPart {
    bool reuse = false; // in: the request (and entry) is the one these were made from
    bool keep = false;  // in: made anew, keep them for a later version
    std::uint8_t flags = 0;
    std::string json;
    BodyOffsets offsets;
};

// From a record read in place, its bodies given apart, nothing spilled; part, when given, as it says.
EntryPtr makeVersion(const EntryRecordView& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     RequestPart* part = nullptr);
// A copy of version with "app_name" added (the version must not have one yet).
EntryPtr withAppName(const EntryVersion& version, const std::string& appName);
// A copy of version, the same text, whose bodies are read from the body file where spilled names them (a side
// it does not name keeps the version's bytes).
EntryPtr withSpilledBodies(const EntryVersion& version, const SpilledBodies& spilled);
// A copy of version that reads its snapshot JSON from place (the text version wrote there) and its bodies
// from the body file where spilled names them; a side it does not name keeps the version's bytes.
EntryPtr withTextInFile(const EntryVersion& version, const SpilledBodies& spilled, const TextPlace& place);
std::string entryId(std::uint64_t seq);
std::optional<std::uint64_t> parseEntryId(std::string_view id);


// Serialises one entry; full form writes every body byte, snapshot form writes [] (offsets reported).
std::string serializeEntry(const EntryRecord& record, bool fullBodies, BodyOffsets* offsets = nullptr);
// HttpRequest / HttpResponse JSON alone, every body byte written (paused exchanges).
std::string serializeRequest(const RecordedRequest& request);
std::string serializeResponse(const RecordedResponse& response);
// Body bytes as a JSON array of integers.
void appendBodyArray(std::string& out, std::string_view body);
std::uint8_t classifyEntry(const EntryRecord& record);
std::uint8_t classifyEntry(const EntryRecordView& record);

} // namespace ostrevo::core
