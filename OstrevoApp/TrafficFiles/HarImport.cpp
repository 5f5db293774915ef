#include "TrafficFiles/HarImport.h"

#include "Platform/Json.h"
#include "TrafficFiles/HarBodyCoding.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace {

// Upper bound for every millisecond value read from a file, so hostile numbers never overflow a conversion.
constexpr double kMaxMilliseconds = 253402300799999.0; // 9999-12-31T23:59:59.999Z

struct Invalid {};
struct Cancelled {};

// The text's bytes as the parser reads them, one at a time; at every slice boundary it asks whether the
// read was cancelled and stops the parse when so. The count to the next boundary travels with the position, so a
// byte costs one decrement more than a plain pointer.
class SlicedBytes {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    SlicedBytes(const char* at, const std::function<bool()>* cancelled)
        : at_(at), cancelled_(cancelled) {}
    reference operator*() const { return *at_; }
    SlicedBytes& operator++() {
        ++at_;
        if (--left_ == 0) {
            left_ = harParseSlice;
            if ((*cancelled_)()) {
                throw Cancelled{};
            }
        }
        return *this;
    }
    SlicedBytes operator++(int) {
        SlicedBytes before = *this;
        ++*this;
        return before;
    }
    bool operator==(const SlicedBytes& other) const { return at_ == other.at_; }
    bool operator!=(const SlicedBytes& other) const { return at_ != other.at_; }

private:
    const char* at_;
    qsizetype left_ = harParseSlice;
    const std::function<bool()>* cancelled_;
};

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        throw Invalid{};
    }
    return *it;
}

QString requiredString(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_string()) {
        throw Invalid{};
    }
    return QString::fromStdString(v.get_ref<const std::string&>());
}

std::optional<QString> optionalString(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw Invalid{};
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

const json& requiredObject(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_object()) {
        throw Invalid{};
    }
    return v;
}

const json* optionalObject(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_object()) {
        throw Invalid{};
    }
    return &*it;
}

const json& requiredArray(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_array()) {
        throw Invalid{};
    }
    return v;
}

double requiredNumber(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_number()) {
        throw Invalid{};
    }
    return v.get<double>();
}

// A count other members may say something about; anything but a whole number counts as absent.
std::optional<qint64> optionalCount(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        if (value > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(value);
    }
    return it->get<qint64>();
}

qint64 requiredInt64(const json& object, const char* key) {
    const json& v = member(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return v.get<qint64>();
    }
    if (v.is_number_unsigned()) {
        if (v.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            throw Invalid{};
        }
        return static_cast<qint64>(v.get<quint64>());
    }
    if (v.is_number_float()) {
        // A whole number written with a fraction still reads as an integer; anything else does not.
        const double d = v.get<double>();
        if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) {
            throw Invalid{};
        }
        return static_cast<qint64>(d);
    }
    throw Invalid{};
}

// Texts that recur from entry to entry (methods, versions, hosts, header names and short values) kept once,
// each entry sharing the one copy: a file of a million small exchanges holds them a million times.
class SharedTexts {
public:
    SharedText operator()(QString text) {
        if (text.size() > 96) {
            return text;
        }
        if (const auto known = texts_.constFind(text); known != texts_.cend()) {
            return *known;
        }
        SharedText kept = text;
        if (texts_.size() < 1 << 16) {
            texts_.insert(text, kept);
        }
        return kept;
    }

private:
    QHash<QString, SharedText> texts_;
};

HeaderMap harHeaderMap(const json& list, SharedTexts& shared) {
    HeaderMap map;
    // Names keep their spelling; a name repeated in any letter case joins the first spelling's entry.
    QHash<QString, QString> spelling;
    for (const auto& item : list) {
        if (!item.is_object()) {
            throw Invalid{};
        }
        const QString name = shared(requiredString(item, "name"));
        const QString value = shared(requiredString(item, "value"));
        const QString lower = name.toLower();
        auto known = spelling.constFind(lower);
        if (known == spelling.constEnd()) {
            spelling.insert(lower, name);
            map.insert(name, value);
        } else {
            // Repeated names keep every value: Set-Cookie lines apart, others as a list.
            map[*known] +=
                (lower == QLatin1String("set-cookie") ? QStringLiteral("\n") : QStringLiteral(", ")) + value;
        }
    }
    return map;
}

quint64 nowMs() {
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

// Our own members of an entry, kept under "_capture". Another program's member of that name is not ours:
// it is skipped, not a reason to refuse the file.
class HarCapture {
public:
    explicit HarCapture(const json& entry) {
        const auto it = entry.find("_capture");
        capture_ = it != entry.end() && it->is_object() ? &*it : nullptr;
    }

    std::optional<quint64> count(const char* key) const {
        const json* v = member(key);
        if (v && v->is_number_integer() && v->get<qint64>() >= 0) {
            return static_cast<quint64>(v->get<qint64>());
        }
        return std::nullopt;
    }
    std::optional<QString> text(const char* key) const {
        const json* v = member(key);
        return v && v->is_string() ? std::optional(QString::fromStdString(v->get<std::string>()))
                                   : std::nullopt;
    }
    bool flag(const char* key) const {
        const json* v = member(key);
        return v && v->is_boolean() && v->get<bool>();
    }

private:
    const json* member(const char* key) const {
        if (!capture_) {
            return nullptr;
        }
        const auto it = capture_->find(key);
        return it == capture_->end() ? nullptr : &*it;
    }

    const json* capture_ = nullptr;
};

// The request's own members: method, URL, version, headers and body.
HttpRequest harRequest(const json& req, SharedTexts& shared) {
    HttpRequest request;
    request.method = shared(requiredString(req, "method"));
    request.url = requiredString(req, "url");
    const SharedText version = shared(requiredString(req, "httpVersion"));
    request.headers = harHeaderMap(requiredArray(req, "headers"), shared);
    std::optional<QString> postText;
    std::optional<QString> postEncoding;
    if (const json* post = optionalObject(req, "postData")) {
        postText = optionalString(*post, "text");
        postEncoding = optionalString(*post, "encoding");
    }
    request.body = harBodyBytes(postText, postEncoding);
    request.version = version.isEmpty() ? shared(QStringLiteral("HTTP/1.1")) : version;
    return request;
}

// The response's members as the file has them; whether there is a response at all is the entry's call.
struct HarResponse {
    qint64 status = 0;
    SharedText statusText;
    SharedText version;
    SharedText defaultVersion;
    HeaderMap headers;
    std::optional<QString> contentText;
    std::optional<QString> contentEncoding;
    HarBodySizes contentSizes;

    HarResponse(const json& res, SharedTexts& shared)
        : status(requiredInt64(res, "status")), statusText(shared(requiredString(res, "statusText"))),
          version(shared(requiredString(res, "httpVersion"))),
          defaultVersion(shared(QStringLiteral("HTTP/1.1"))),
          headers(harHeaderMap(requiredArray(res, "headers"), shared)) {
        const json& content = requiredObject(res, "content");
        contentText = optionalString(content, "text");
        contentEncoding = optionalString(content, "encoding");
        contentSizes = HarBodySizes{optionalCount(content, "compression"), optionalCount(res, "bodySize")};
    }

    // Sent at requestAt, taking time ms; the body we received, when the capture kept it, over the HAR's.
    HttpResponse response(const HarCapture& capture, quint64 requestAt, double time) const {
        HttpResponse response;
        response.statusCode = static_cast<quint16>(std::min<qint64>(status, 65535));
        response.statusText = statusText;
        response.version = version.isEmpty() ? defaultVersion : version;
        response.headers = headers;
        const std::optional<QString> received = capture.text("receivedBody");
        const QByteArray receivedBytes =
            received ? QByteArray::fromBase64(received->toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                     : QByteArray();
        response.body =
            received && (!receivedBytes.isEmpty() || received->isEmpty())
                ? receivedBytes
                : storedBodyFromHar(harBodyBytes(contentText, contentEncoding), headers, contentSizes);
        response.cutBodySize = capture.count("responseWholeSize");
        response.bodyNotKept = capture.text("responseNotKept");
        const quint64 extra = time >= 0 ? static_cast<quint64>(std::floor(time)) : 0;
        const quint64 limit = std::numeric_limits<quint64>::max();
        response.timestamp = requestAt > limit - extra ? limit : requestAt + extra;
        return response;
    }
};

TrafficEntry entryFromJson(const json& e, SharedTexts& shared) {
    if (!e.is_object()) {
        throw Invalid{};
    }
    const std::optional<QString> started = optionalString(e, "startedDateTime");
    double time = requiredNumber(e, "time");
    const json& req = requiredObject(e, "request");
    const json& res = requiredObject(e, "response");

    TrafficEntry entry;
    entry.request = harRequest(req, shared);
    const HarResponse response(res, shared);
    HttpRequest& request = entry.request;
    const QUrl parsed(request.url);
    const bool parses = parsed.isValid();
    entry.host = shared(parses && !parsed.host().isEmpty() ? parsed.host() : QStringLiteral("unknown"));
    entry.scheme = shared(parses && !parsed.scheme().isEmpty() ? parsed.scheme() : QStringLiteral("https"));
    request.path = parses ? parsed.path() : QStringLiteral("/");
    request.sharePathText();
    request.timestamp = started ? harStartedDateTimeMs(*started).value_or(nowMs()) : nowMs();

    const HarCapture capture(e);
    request.cutBodySize = capture.count("requestWholeSize");
    request.bodyNotKept = capture.text("requestNotKept");

    time = std::min(time, kMaxMilliseconds);
    // Status 0 reads as no response yet, unless the capture says the exchange failed (a refused connection,
    // a TLS handshake): then the status text is its answer.
    const bool failed = response.status == 0 && capture.flag("failed");
    if (response.status >= 1 || failed) {
        entry.response = response.response(capture, request.timestamp, time);
    }

    // A time that rounds to 0 ms reads as no duration, as a time of 0 does: the export writes a duration of
    // 0 as a time of 0, so both come back alike.
    if (const double rounded = std::round(time); rounded >= 1) {
        entry.durationMs = static_cast<quint64>(rounded);
    }
    entry.appName = shared(QStringLiteral("HAR Import"));
    entry.mapLocal = capture.flag("mapLocal");
    entry.breakpointUserAbort = capture.flag("breakpointUserAbort");
    entry.isWebSocket = capture.flag("webSocket");
    return entry;
}

// Reads the document as it is parsed: each item of log.entries is built on its own, handed on and
// dropped, so only one entry's JSON is held at a time, never the whole tree. Anything else in the document
// is only checked for being JSON. Later duplicates of "log" or "entries" win, as they do in a parsed tree.
class EntriesReader {
public:
    // onEntry takes each entry (false: the file is rejected); restarted drops those taken so far.
    EntriesReader(std::function<bool(const json&)> onEntry, std::function<void()> restarted)
        : onEntry_(std::move(onEntry)), restarted_(std::move(restarted)) {}

    // Whether the text was JSON with an object log holding an array entries, every entry taken.
    bool complete() const { return !failed_ && rootIsObject_ && logIsObject_ && entriesIsArray_; }

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool v) { return scalar(json(v)); }
    bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return scalar(json(v)); }
    bool string(std::string& v) { return scalar(json(std::move(v))); }
    bool binary(json::binary_t& v) { return scalar(json(std::move(v))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        frames_.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) {
        failed_ = true;
        return false;
    }

private:
    enum class Role { root, log, entries, entry, other };
    struct Frame {
        Role role;
        bool object;
        std::string key;
        json value; // an entry's containers only
    };

    // What a value placed at the current spot is, from its parent.
    Role roleHere() const {
        if (frames_.empty()) {
            return Role::root;
        }
        const Frame& parent = frames_.back();
        if (parent.role == Role::root && parent.object && parent.key == "log") {
            return Role::log;
        }
        if (parent.role == Role::log && parent.key == "entries") {
            return Role::entries;
        }
        return parent.role == Role::entries || parent.role == Role::entry ? Role::entry : Role::other;
    }
    // A value of that role begins; object says whether it is one.
    void begins(Role role, bool object, bool array) {
        switch (role) {
        case Role::root:
            rootIsObject_ = object;
            break;
        case Role::log:
            logIsObject_ = object;
            entriesIsArray_ = false;
            restart();
            break;
        case Role::entries:
            entriesIsArray_ = array;
            restart();
            break;
        default:
            break;
        }
    }
    void restart() { restarted_(); }
    bool scalar(json&& v) {
        const Role role = roleHere();
        if (role == Role::entry) {
            if (frames_.back().role == Role::entries) {
                // An entry that is no object.
                failed_ = true;
                return false;
            }
            place(std::move(v));
            return true;
        }
        begins(role, false, false);
        return true;
    }
    bool open(bool object) {
        const Role role = roleHere();
        if (role != Role::entry) {
            begins(role, object, !object);
        }
        frames_.push_back(
            {role, object, {}, role == Role::entry ? (object ? json::object() : json::array()) : json()});
        return true;
    }
    bool close() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        if (done.role != Role::entry) {
            return true;
        }
        if (frames_.back().role == Role::entries) {
            if (!onEntry_(done.value)) {
                failed_ = true;
                return false;
            }
            return true;
        }
        place(std::move(done.value));
        return true;
    }
    void place(json&& v) {
        Frame& parent = frames_.back();
        if (parent.object) {
            parent.value[parent.key] = std::move(v);
        } else {
            parent.value.push_back(std::move(v));
        }
    }

    std::function<bool(const json&)> onEntry_;
    // A later "log" or "entries" replaces the one read so far.
    std::function<void()> restarted_;
    std::vector<Frame> frames_;
    bool failed_ = false;
    bool rootIsObject_ = false;
    bool logIsObject_ = false;
    bool entriesIsArray_ = false;
};

// The items of log.entries, counted by a scan that only follows strings and brackets: the total the
// progress counts towards, read well before the parse is through. Malformed text gives some count; the
// parse tells it apart.
qsizetype countEntries(const QByteArray& data) {
    const char* p = data.constData();
    const char* const end = p + data.size();
    int depth = 0;
    std::string_view lastString;
    std::string_view keyAt[3];
    bool inEntries = false;
    qsizetype count = 0;
    bool expectItem = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '"') {
            const char* start = ++p;
            while (p < end && *p != '"') {
                p += *p == '\\' ? 2 : 1;
            }
            lastString = std::string_view(start, std::size_t(std::min(p, end) - start));
            if (inEntries && depth == 3 && expectItem) {
                ++count;
                expectItem = false;
            }
            continue;
        }
        switch (c) {
        case ':':
            if (depth >= 1 && depth <= 3) {
                keyAt[depth - 1] = lastString;
            }
            break;
        case '{':
        case '[':
            if (inEntries && depth == 3 && expectItem) {
                ++count;
                expectItem = false;
            }
            ++depth;
            if (c == '[' && depth == 3 && keyAt[0] == "log" && keyAt[1] == "entries") {
                inEntries = true;
                count = 0;
                expectItem = true;
            }
            break;
        case '}':
        case ']':
            if (depth == 3 && inEntries) {
                inEntries = false;
            }
            --depth;
            break;
        case ',':
            expectItem = inEntries && depth == 3;
            break;
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            break;
        default:
            if (inEntries && depth == 3 && expectItem) {
                ++count;
                expectItem = false;
            }
            break;
        }
    }
    return count;
}

} // namespace

std::optional<quint64> harStartedDateTimeMs(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?([Zz]|[+-]\\d{2}:\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !clock.isValid()) {
        return std::nullopt;
    }
    qint64 ms = QDateTime(date, clock, Qt::UTC).toMSecsSinceEpoch();
    const QString fraction = match.captured(7);
    if (!fraction.isEmpty()) {
        ms += fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    }
    const QString zone = match.captured(8);
    if (zone.size() == 6) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        const qint64 offset = (hours * 60 + minutes) * 60000LL;
        ms += zone.startsWith(QLatin1Char('+')) ? -offset : offset;
    }
    if (ms < 0) {
        return std::nullopt;
    }
    return static_cast<quint64>(ms);
}

QByteArray harBodyBytes(const std::optional<QString>& text, const std::optional<QString>& encoding) {
    if (!text || text->isEmpty()) {
        return {};
    }
    if (encoding && encoding->toLower() == QLatin1String("base64")) {
        const QByteArray latin = text->toLatin1();
        if (latin.size() % 4 == 0 && QString::fromLatin1(latin) == *text) {
            auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                return *decoded;
            }
        }
    }
    return text->toUtf8();
}

bool readHarEntries(const QByteArray& data, const std::function<void(TrafficEntry&&)>& made,
                    const std::function<void()>& restarted, const std::function<bool()>& cancelled,
                    const std::function<void(qsizetype, qsizetype)>& progress) {
    // Counted first, so the progress has its total.
    const qsizetype total = countEntries(data);
    // Ids follow from the file's content and the entry's place in it: loading the same file again names
    // the same entries, which the traffic list then holds once.
    const QByteArray fileHash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    SharedTexts shared;
    bool invalid = false;
    qsizetype count = 0;
    EntriesReader reader(
        [&](const json& e) {
            if (cancelled && count % harEntrySlice == 0 && cancelled()) {
                throw Cancelled{};
            }
            TrafficEntry entry;
            try {
                entry = entryFromJson(e, shared);
            } catch (const Invalid&) {
                invalid = true;
                return false;
            } catch (const json::exception&) {
                invalid = true;
                return false;
            }
            QCryptographicHash tag(QCryptographicHash::Sha256);
            tag.addData(fileHash);
            tag.addData(QByteArray::number(count));
            entry.id = QStringLiteral("har-%1-%2")
                           .arg(entry.request.timestamp)
                           .arg(QString::fromLatin1(tag.result().left(4).toHex().toUpper()));
            made(std::move(entry));
            ++count;
            if (progress && count % harEntrySlice == 0) {
                progress(count, std::max(total, count));
            }
            return true;
        },
        [&] {
            count = 0;
            restarted();
        });
    try {
        const std::function<bool()> never = [] { return false; };
        const std::function<bool()>& asked = cancelled ? cancelled : never;
        json::sax_parse(SlicedBytes(data.constBegin(), &asked), SlicedBytes(data.constEnd(), &asked),
                        &reader);
    } catch (const Cancelled&) {
        return false;
    } catch (const json::exception&) {
        return false;
    }
    if (invalid || !reader.complete()) {
        return false;
    }
    if (progress) {
        progress(count, count);
    }
    return true;
}

QList<TrafficEntry> trafficEntriesFromHar(const QByteArray& data, const std::function<bool()>& cancelled,
                                          const std::function<void(qsizetype, qsizetype)>& progress) {
    QList<TrafficEntry> out;
    const bool read = readHarEntries(
        data, [&out](TrafficEntry&& entry) { out.append(std::move(entry)); }, [&out] { out.clear(); },
        cancelled, progress);
    return read ? out : QList<TrafficEntry>();
}
