#include "store/Entry.h"

#include "ostrevo_core.h"
#include "rulematch/Text.h"
#include "store/BodyFile.h"
#include "store/EntryClassifier.h"
#include "store/EntryJson.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

namespace ostrevo::core {
namespace {

using text::equalsIgnoringCase;

// ostrevo_row_key, the same value, with each 8-byte step read in one load where words are little-endian:
// the portable form reads byte by byte, and every version built hashes its whole JSON.
std::uint64_t rowKeyOf(std::string_view json) {
    if constexpr (std::endian::native != std::endian::little)
        return ostrevo_row_key(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    const std::size_t length = json.size();
    std::uint64_t h = 0xcbf29ce484222325ull ^ static_cast<std::uint64_t>(length);
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, json.data() + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(json[i])) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h ? h : 1;
}

// The header with exactly that name, else the first whose lower-cased name equals it; "" when missing.
template <class Headers> std::string_view valueOf(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (n == name)
            return v;
    // Compared as lowered(n) == name, without lowering a copy of each name.
    const auto lowerEquals = [&](std::string_view n) {
        if (n.size() != name.size())
            return false;
        for (std::size_t i = 0; i < n.size(); ++i)
            if (text::asciiLower(n[i]) != name[i])
                return false;
        return true;
    };
    for (const auto& [n, v] : headers)
        if (lowerEquals(n))
            return v;
    return {};
}

std::atomic<std::size_t> memoryInUse{0};

} // namespace

std::size_t entryMemoryInUse() {
    return memoryInUse.load(std::memory_order_relaxed);
}

std::size_t EntryVersion::memoryBytes() const {
    std::size_t bytes = sizeof(EntryVersion);
    if (textInFile()) {
        // Only the four texts, some of them read inside another.
        std::size_t end = 0;
        for (const Span& s : {host_, method_, url_, path_})
            end = std::max<std::size_t>(end, s.at + s.size);
        bytes += end;
    } else {
        bytes += jsonSize_;
    }
    for (int side = 0; side < 2; ++side)
        if (!inFile(side))
            bytes += bodySize(side);
    return bytes;
}

EntryVersion::~EntryVersion() {
    // Only versions made by EntryText were counted: they have their text.
    if (text_)
        memoryInUse.fetch_sub(memoryBytes(), std::memory_order_relaxed);
}

BodyRef EntryVersion::body(int side) const {
    if (inFile(side)) {
        auto bytes = bodyFile_->read(fileAt_[side], bodySpan(side).size);
        if (!bytes)
            return {};
        auto hold = std::make_shared<const std::string>(std::move(*bytes));
        return {*hold, hold};
    }
    if (const Body* shared = sharedBody(side))
        return {**shared, nullptr};
    return {text(bodySpan(side)), nullptr};
}

namespace {

// Methods a version names by number instead of spelling them in its block.
constexpr std::string_view kUsualMethods[] = {"GET",     "POST",  "PUT",     "DELETE", "HEAD",
                                              "OPTIONS", "PATCH", "CONNECT", "TRACE"};

std::uint8_t usualMethodCode(std::string_view method) {
    for (std::size_t i = 0; i < std::size(kUsualMethods); ++i)
        if (kUsualMethods[i] == method)
            return static_cast<std::uint8_t>(i + 1);
    return 0;
}

} // namespace

std::string_view EntryVersion::method() const {
    return methodCode_ ? kUsualMethods[methodCode_ - 1] : text(method_);
}

TextPlace EntryVersion::textPlace() const {
    if (!textInFile())
        return {};
    // The same ownership as outside_, typed as the file it is.
    return {
        std::shared_ptr<BodyFile>(std::const_pointer_cast<void>(outside_), const_cast<BodyFile*>(textFile())),
        textAt_};
}

std::string_view EntryVersion::snapshotJson(std::string& scratch) const {
    if (!textInFile())
        return {text_, jsonSize_};
    scratch.resize(jsonSize_);
    if (!textFile()->readInto(textAt_, jsonSize_, scratch.data()))
        return "null";
    return scratch;
}

void EntryVersion::copySnapshotJson(char* out) const {
    if (!textInFile()) {
        std::memcpy(out, text_, jsonSize_);
        return;
    }
    if (textFile()->readInto(textAt_, jsonSize_, out))
        return;
    // Only a failing disk gets here: the list stays well-formed, the entry reads as nothing.
    std::memset(out, ' ', jsonSize_);
    std::memcpy(out, "null", std::min<std::size_t>(4, jsonSize_));
}

SpilledBodies EntryVersion::spilledBodies() const {
    SpilledBodies spilled;
    if (!anyBodyInFile())
        return spilled;
    spilled.file = bodyFile_;
    SpilledBodies::Side* sides[2] = {&spilled.request, &spilled.response};
    for (int side = 0; side < 2; ++side)
        if (inFile(side))
            *sides[side] = {true, fileAt_[side], bodySpan(side).size};
    return spilled;
}

std::string EntryVersion::fullJson() const {
    std::string scratch;
    const std::string_view json = snapshotJson(scratch);
    if (textInFile() && json.size() != jsonSize_)
        return std::string(json);
    const BodyRef request = requestBody();
    const BodyRef response = responseBody();
    std::string out;
    out.reserve(json.size() + (request.bytes.size() + response.bytes.size()) * 4 + 4);
    std::size_t from = 0;
    const auto splice = [&](std::size_t at, std::string_view body) {
        out.append(json.substr(from, at - from));
        if (!body.empty())
            appendBodyArray(out, body);
        else
            out += "[]";
        from = at + 2;
    };
    splice(requestBodyAt, request.bytes);
    if (responseBodyAt)
        splice(responseBodyAt, response.bytes);
    out.append(json.substr(from));
    return out;
}

void addJoinedHeader(HeaderMap& headers, std::string_view name, std::string_view value) {
    for (auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) {
            v += equalsIgnoringCase(name, "set-cookie") ? "\n" : ", ";
            v += value;
            return;
        }
    }
    headers.emplace_back(std::string(name), std::string(value));
}

std::string_view headerValue(const HeaderMap& headers, std::string_view name) {
    return valueOf(headers, name);
}

std::string_view headerValue(HeaderViews headers, std::string_view name) {
    return valueOf(headers, name);
}

std::uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string entryId(std::uint64_t seq) {
    return "e" + std::to_string(seq);
}

std::optional<std::uint64_t> parseEntryId(std::string_view id) {
    if (id.size() < 2 || id[0] != 'e')
        return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), v);
    if (ec != std::errc() || p != id.data() + id.size() || id[1] == '0')
        return std::nullopt;
    return v;
}

namespace {

// Allocates the control block, the version and tailBytes more in one block; *tail points at the extra bytes.
// What it needs is handed over beside it rather than held, so the control block keeps no copy of it.
struct TailRequest {
    std::size_t tailBytes = 0;
    char** tail = nullptr;
};
thread_local TailRequest tailRequest;

template <class T> struct TailAllocator {
    using value_type = T;

    TailAllocator() = default;
    template <class U> TailAllocator(const TailAllocator<U>&) {}
    T* allocate(std::size_t n) {
        auto* block = static_cast<char*>(::operator new(n * sizeof(T) + tailRequest.tailBytes));
        *tailRequest.tail = block + n * sizeof(T);
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p); }
    template <class U> bool operator==(const TailAllocator<U>&) const { return true; }
};

// Bodies up to this size, both together, are copied into the version's own block: one allocation per version
// instead of two more per body, and the block stays under malloc's threshold for a mapping of its own.
constexpr std::size_t kInlineBodyBytes = std::size_t{64} << 10;
// A larger body is kept by reference from this size on (such bodies are mapped blocks of their own anyway);
// below it, the version keeps a copy, so that a body allocated by an I/O thread does not hold that thread's
// heap for as long as the entry lives.
constexpr std::size_t kSharedBodyBytes = std::size_t{64} << 10;
constexpr std::size_t kKeptJsonBuffer = 64 * 1024;

} // namespace

// Builds versions with their text inline, or with only the four texts inline when the JSON is in the entry
// file (friend of EntryVersion).
struct EntryText {
    struct Field {
        std::string_view raw;
        std::size_t jsonAt; // where its JSON string begins in json, npos when unknown
    };

    // With place naming a file, json is not kept, only measured; without json, its size and key come with
    // fields.
    static EntryPtr make(const EntryVersion& fields, std::string_view json, const Field (&texts)[4],
                         const BodyBytes (&bodies)[2], const SpilledBodies& spilled,
                         const TextPlace& place = {}) {
        const bool jsonInBlock = !place.file;
        EntryVersion::Span spans[4];
        std::size_t extra = 0;
        bool inJson[4];
        for (int i = 0; i < 4; ++i) {
            const auto& f = texts[i];
            // The JSON spelling is the raw text when nothing needed escaping.
            inJson[i] = jsonInBlock && f.jsonAt != std::string_view::npos &&
                        f.jsonAt + f.raw.size() < json.size() &&
                        json.substr(f.jsonAt, f.raw.size()) == f.raw && json[f.jsonAt + f.raw.size()] == '"';
        }
        // Written apart, the url goes first, and host, method or path found in it are read there: a version
        // whose text is in the file keeps about the url alone.
        constexpr int kUrl = 2;
        std::size_t inUrl[4];
        const std::uint8_t methodCode = inJson[1] ? 0 : usualMethodCode(texts[1].raw);
        for (int i = 0; i < 4; ++i) {
            inUrl[i] = std::string_view::npos;
            if (i == 1 && methodCode)
                continue;
            if (!inJson[i] && i != kUrl && !inJson[kUrl] && !texts[i].raw.empty())
                inUrl[i] = texts[kUrl].raw.find(texts[i].raw);
            if (!inJson[i] && inUrl[i] == std::string_view::npos)
                extra += texts[i].raw.size();
        }
        bool inBlock[2];
        std::size_t inlineLeft = kInlineBodyBytes;
        for (int i = 0; i < 2; ++i) {
            const std::size_t size = bodies[i].bytes.size();
            // A version whose JSON is in the file has its place outside the block taken by that file.
            inBlock[i] = size <= inlineLeft || !jsonInBlock;
            if (inBlock[i]) {
                inlineLeft -= size;
                extra += size;
            }
        }
        const std::size_t jsonBytes = jsonInBlock ? json.size() : 0;
        char* tail = nullptr;
        tailRequest = {jsonBytes + extra, &tail};
        auto v = std::allocate_shared<EntryVersion>(TailAllocator<EntryVersion>());
        copyFields(*v, fields);
        if (jsonInBlock) {
            v->rowKey = rowKeyOf(json);
            v->jsonSize_ = static_cast<std::uint32_t>(json.size());
            std::memcpy(tail, json.data(), json.size());
        } else {
            if (!json.empty()) {
                v->rowKey = rowKeyOf(json);
                v->jsonSize_ = static_cast<std::uint32_t>(json.size());
            }
            v->outside_ = place.file;
            v->inFile_ |= EntryVersion::kTextInFile;
            v->textAt_ = place.at;
        }
        std::size_t at = jsonBytes;
        const auto append = [&](std::string_view raw) {
            if (!raw.empty())
                std::memcpy(tail + at, raw.data(), raw.size());
            const EntryVersion::Span span{static_cast<std::uint32_t>(at),
                                          static_cast<std::uint32_t>(raw.size())};
            at += raw.size();
            return span;
        };
        for (const int i : {kUrl, 0, 1, 3}) {
            const auto& f = texts[i];
            const auto size = static_cast<std::uint32_t>(f.raw.size());
            if (inJson[i])
                spans[i] = {static_cast<std::uint32_t>(f.jsonAt), size};
            else if (i == 1 && methodCode)
                spans[i] = {};
            else if (inUrl[i] != std::string_view::npos)
                spans[i] = {spans[kUrl].at + static_cast<std::uint32_t>(inUrl[i]), size};
            else
                spans[i] = append(f.raw);
        }
        EntryVersion::Span* bodySpans[2] = {&v->requestBody_, &v->responseBody_};
        const SpilledBodies::Side* inFile[2] = {&spilled.request, &spilled.response};
        Body shared[2];
        for (int i = 0; i < 2; ++i) {
            const auto& b = bodies[i];
            if (inFile[i]->inFile) {
                *bodySpans[i] = {0, inFile[i]->size};
                v->fileAt_[i] = inFile[i]->at;
                v->inFile_ |= static_cast<std::uint8_t>(1 << i);
            } else if (inBlock[i]) {
                *bodySpans[i] = append(b.bytes);
            } else if (b.shared && b.bytes.size() >= kSharedBodyBytes) {
                shared[i] = b.shared;
            } else {
                shared[i] = std::make_shared<const std::string>(b.bytes);
            }
        }
        if (shared[0] || shared[1])
            v->outside_ = std::make_shared<const EntryVersion::SharedBodies>(
                EntryVersion::SharedBodies{std::move(shared[0]), std::move(shared[1])});
        if (v->anyBodyInFile())
            v->bodyFile_ = spilled.file;
        v->text_ = tail;
        v->methodCode_ = methodCode;
        v->host_ = spans[0];
        v->method_ = spans[1];
        v->url_ = spans[2];
        v->path_ = spans[3];
        memoryInUse.fetch_add(v->memoryBytes(), std::memory_order_relaxed);
        return v;
    }

    static std::size_t jsonAt(const EntryVersion& v, EntryVersion::Span s) {
        return !v.textInFile() && s.at < v.jsonSize_ ? s.at : std::string_view::npos;
    }

    // The bodies of version as a copy is made from them: none for a side in the file (skip), else its bytes.
    static BodyBytes bodyOf(const EntryVersion& version, int side, bool skip) {
        if (skip)
            return {};
        const Body* shared = version.sharedBody(side);
        return {version.body(side).bytes, shared ? *shared : nullptr};
    }

    // A copy of version with json for its text (or the version's own text where place names a file), its
    // bodies placed as spilled says.
    static EntryPtr copy(const EntryVersion& version, std::string_view json, const SpilledBodies& spilled,
                         const TextPlace& place) {
        EntryVersion fields;
        copyFields(fields, version);
        return make(fields, json,
                    {{version.host(), jsonAt(version, version.host_)},
                     {version.method(), jsonAt(version, version.method_)},
                     {version.url(), jsonAt(version, version.url_)},
                     {version.path(), jsonAt(version, version.path_)}},
                    {bodyOf(version, 0, spilled.request.inFile), bodyOf(version, 1, spilled.response.inFile)},
                    spilled, place);
    }

    static EntryPtr withSpilledBodies(const EntryVersion& version, const SpilledBodies& spilled) {
        std::string scratch;
        return copy(version, version.textInFile() ? std::string_view() : version.snapshotJson(scratch),
                    spilled, version.textPlace());
    }

    static EntryPtr withTextInFile(const EntryVersion& version, const SpilledBodies& spilled,
                                   const TextPlace& place) {
        return copy(version, {}, spilled, place);
    }

    static EntryPtr withAppName(const EntryVersion& version, const std::string& appName) {
        std::string scratch;
        std::string json(version.snapshotJson(scratch));
        std::string key = ",\"app_name\":";
        appendJsonString(key, appName);
        // Keys after the bodies only: inserting before the closing brace leaves every offset valid.
        json.insert(json.size() - 1, key);
        // The new text is in memory again, whatever held the old one.
        return copy(version, json, version.spilledBodies(), {});
    }

    static void copyFields(EntryVersion& to, const EntryVersion& from) {
        to.seq = from.seq;
        to.timestamp = from.timestamp;
        to.statusCode = from.statusCode;
        to.requestBodyAt = from.requestBodyAt;
        to.responseBodyAt = from.responseBodyAt;
        to.breakpointUserAbort = from.breakpointUserAbort;
        to.flags = from.flags;
        to.finished = from.finished;
        to.rowKey = from.rowKey;
        to.jsonSize_ = from.jsonSize_;
    }
};

EntryPtr withTextInFile(const EntryVersion& version, const SpilledBodies& spilled, const TextPlace& place) {
    return EntryText::withTextInFile(version, spilled, place);
}

EntryPtr withAppName(const EntryVersion& version, const std::string& appName) {
    return EntryText::withAppName(version, appName);
}

EntryPtr withSpilledBodies(const EntryVersion& version, const SpilledBodies& spilled) {
    return EntryText::withSpilledBodies(version, spilled);
}

const Body& emptyBody() {
    static const Body empty = std::make_shared<const std::string>();
    return empty;
}

EntryPtr makeVersion(const EntryRecord& record) {
    const auto bytesOf = [](const Body& body) {
        return BodyBytes{body ? std::string_view(*body) : std::string_view(), body};
    };
    return makeVersion(record, bytesOf(record.request.body),
                       record.response ? bytesOf(record.response->body) : BodyBytes{});
}

EntryPtr makeVersion(const EntryRecord& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     const SpilledBodies& spilled) {
    return makeVersion(record, requestBody, responseBody, spilled, nullptr);
}

namespace {

void writeText(std::string& json, const EntryRecord& record, BodyOffsets& offsets, RequestPart*) {
    writeEntry(json, record, false, &offsets);
}

void writeText(std::string& json, const EntryRecordView& record, BodyOffsets& offsets, RequestPart* part) {
    if (part && part->reuse) {
        offsets = part->offsets;
        writeEntryAfter(json, record, part->json, offsets);
        return;
    }
    writeEntry(json, record, false, &offsets);
    if (part && part->keep) {
        part->offsets = offsets;
        part->json.assign(json, 0, offsets.requestEnd);
    }
}

template <class Record>
EntryPtr versionOf(const Record& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                   const SpilledBodies& spilled, const TextPlacer& placeText, RequestPart* part = nullptr) {
    EntryVersion v;
    v.seq = record.seq;
    v.timestamp = record.request.timestamp;
    if (part && part->reuse) {
        v.flags = withResponseFlags(part->flags, record);
    } else {
        const std::uint8_t requestFlags = classifyRequest(record);
        v.flags = withResponseFlags(requestFlags, record);
        if (part && part->keep)
            part->flags = requestFlags;
    }
    BodyOffsets offsets;
    // The JSON is copied into the version's own block: one buffer per thread serves every version built on
    // it, so building one allocates only that block.
    thread_local std::string json;
    json.clear();
    writeText(json, record, offsets, part);
    v.requestBodyAt = static_cast<std::uint32_t>(offsets.request);
    v.responseBodyAt = static_cast<std::uint32_t>(offsets.response);
    if (record.response)
        v.statusCode = record.response->statusCode;
    v.breakpointUserAbort = record.breakpointUserAbort;
    v.finished = record.durationMs.has_value();
    const TextPlace place = placeText ? placeText(json) : TextPlace{};
    auto version =
        EntryText::make(v, json,
                        {{record.host, offsets.host},
                         {record.request.method, offsets.method},
                         {record.request.url, offsets.url},
                         {record.request.path, offsets.path}},
                        {requestBody, record.response ? responseBody : BodyBytes{}}, spilled, place);
    // A long URL or header set leaves no large buffer behind.
    if (json.capacity() > kKeptJsonBuffer)
        std::string().swap(json);
    return version;
}

} // namespace

EntryPtr makeVersion(const EntryRecord& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     const SpilledBodies& spilled, const TextPlacer& placeText) {
    return versionOf(record, requestBody, responseBody, spilled, placeText);
}

EntryPtr makeVersion(const EntryRecordView& record, const BodyBytes& requestBody, const BodyBytes& responseBody,
                     RequestPart* part) {
    return versionOf(record, requestBody, responseBody, SpilledBodies{}, nullptr, part);
}

EntryRecord EntryRecordView::copy() const {
    const auto headersOf = [](HeaderViews views) {
        HeaderMap out;
        out.reserve(views.size());
        for (const auto& [name, value] : views)
            out.emplace_back(std::string(name), std::string(value));
        return out;
    };
    EntryRecord r;
    r.seq = seq;
    r.host = host;
    r.scheme = scheme;
    r.request.method = request.method;
    r.request.url = request.url;
    r.request.path = request.path;
    r.request.version = request.version;
    r.request.headers = headersOf(request.headers);
    r.request.body = request.body;
    r.request.timestamp = request.timestamp;
    r.request.cutBodySize = request.cutBodySize;
    r.request.bodyNotKept = request.bodyNotKept;
    if (response) {
        auto& res = r.response.emplace();
        res.statusCode = response->statusCode;
        res.statusText = response->statusText;
        res.version = response->version;
        res.headers = headersOf(response->headers);
        res.body = response->body;
        res.timestamp = response->timestamp;
        res.cutBodySize = response->cutBodySize;
        res.bodyNotKept = response->bodyNotKept;
    }
    r.durationMs = durationMs;
    if (appName)
        r.appName.emplace(*appName);
    r.mapLocal = mapLocal;
    r.isWebSocket = isWebSocket;
    r.breakpointUserAbort = breakpointUserAbort;
    r.receiving = receiving;
    return r;
}

} // namespace ostrevo::core
