#include "TrafficFiles/HarExport.h"

#include "BodyPreview/MediaFormatting.h"
#include "Platform/Json.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficFiles/HarBodyCoding.h"

#include <QCollator>
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <string_view>

using nlohmann::json;

const QStringList redactedHeaderNames = {"authorization", "proxy-authorization", "cookie",
                                         "set-cookie",    "x-api-key",           "x-user-token"};

namespace {

// 9999-12-31T23:59:59.999Z: the last instant with a four-digit year.
constexpr quint64 kLatestHarMilliseconds = 253402300799999ULL;

const QString kOctetStream = QStringLiteral("application/octet-stream");

QString mimeType(const HeaderMap& headers) {
    // Any spelling of the name counts; senders differ in letter case.
    return lookupHeader(headers, QStringLiteral("content-type")).value_or(kOctetStream);
}

QString base64(const QByteArray& body) {
    return QString::fromLatin1(body.toBase64());
}

HARResponse pendingResponse() {
    HARResponse r;
    r.status = 0;
    r.statusText = QStringLiteral("Pending");
    r.httpVersion = QStringLiteral("HTTP/1.1");
    r.content.size = 0;
    r.content.mimeType = kOctetStream;
    r.bodySize = 0;
    return r;
}

} // namespace

QString harTimestampText(quint64 millisecondsSince1970) {
    const qint64 ms = static_cast<qint64>(std::min(millisecondsSince1970, kLatestHarMilliseconds));
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QList<HARHeader> harHeaderList(const HeaderMap& headers, bool redact) {
    QList<HARHeader> list;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        const bool hide = redact && redactedHeaderNames.contains(it.key().toLower());
        list.append({it.key(), hide ? QStringLiteral("<redacted>") : it.value()});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const HARHeader& a, const HARHeader& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

QList<HARQuery> harQueryList(const QString& url) {
    const QUrl parsed(url);
    if (url.isEmpty() || !parsed.isValid() || !parsed.hasQuery()) {
        return {};
    }
    QList<HARQuery> list;
    const QUrlQuery query(parsed);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        list.append({name, value});
    }
    return list;
}

HAREntry buildHarEntry(const TrafficEntry& entry, bool redact) {
    HAREntry out;
    out.pageref = QStringLiteral("page_1");
    out.startedDateTime = harTimestampText(entry.request.timestamp);
    out.time = entry.durationMs ? static_cast<double>(*entry.durationMs) : 0.0;

    const HttpRequest& req = entry.request;
    out.request.method = req.method;
    out.request.url =
        !req.url.isEmpty() ? req.url : entry.scheme + QStringLiteral("://") + entry.host + req.path;
    out.request.httpVersion = req.version;
    out.request.headers = harHeaderList(req.headers, redact);
    out.request.queryString = harQueryList(out.request.url);
    if (!req.body.isEmpty() || req.bodyNotKept) {
        out.request.postData = HARPostData{mimeType(req.headers), base64(req.body), QStringLiteral("base64"),
                                           cutBodyNotice(req.body, req.cutBodySize, req.bodyNotKept)};
    }
    out.request.headersSize = -1;
    out.request.bodySize = req.body.size();

    if (entry.response) {
        const HttpResponse& res = *entry.response;
        HARResponse& r = out.response;
        r.status = res.statusCode;
        r.statusText = res.statusText;
        r.httpVersion = res.version;
        r.headers = harHeaderList(res.headers, redact);
        // The content is the decoded body, as other HAR readers expect; bodySize keeps the bytes received.
        const HarBodyContent content = harBodyContent(res.body, res.headers);
        r.content.size = content.size;
        r.content.compression = content.compression;
        r.content.mimeType = mimeType(res.headers);
        r.content.text = content.text;
        r.content.encoding = content.encoding;
        r.content.comment = cutBodyNotice(res.body, res.cutBodySize, res.bodyNotKept);
        r.headersSize = -1;
        r.bodySize = res.body.size();
        // HAR has no failed exchange: status 0 reads as no response.
        out.capture.failed = res.statusCode == 0;
        // The text is the decoded body; coding it again need not give the bytes received.
        if (content.compression || content.size != res.body.size()) {
            out.capture.receivedBody = base64(res.body);
        }
        if (res.cutBodySize) {
            out.capture.responseWholeSize = static_cast<std::int64_t>(*res.cutBodySize);
        }
        out.capture.responseNotKept = res.bodyNotKept;
    } else {
        out.response = pendingResponse();
    }
    if (req.cutBodySize) {
        out.capture.requestWholeSize = static_cast<std::int64_t>(*req.cutBodySize);
    }
    out.capture.requestNotKept = req.bodyNotKept;
    out.capture.mapLocal = entry.mapLocal;
    out.capture.breakpointUserAbort = entry.breakpointUserAbort;
    out.capture.webSocket = entry.isWebSocket;
    out.timings.wait = out.time;
    return out;
}

std::optional<QByteArray> buildHarExport(const QList<TrafficEntry>& entries, bool redact,
                                         const std::function<bool()>& cancelled) {
    QByteArray out;
    const bool built = writeHarExport(
        entries.size(), [&entries](qsizetype i) { return entries.at(i); }, redact,
        [&out](const char* data, qsizetype size) {
            out.append(data, size);
            return true;
        },
        cancelled);
    return built ? std::optional<QByteArray>(std::move(out)) : std::nullopt;
}

bool writeHarExport(qsizetype count, const std::function<TrafficEntry(qsizetype)>& entryAt, bool redact,
                    const std::function<bool(const char*, qsizetype)>& sink,
                    const std::function<bool()>& cancelled) {
    HARRoot root;
    root.log.version = QStringLiteral("1.2");
    root.log.creator = {QStringLiteral("Quenloft"), QStringLiteral("1.1")};
    HARPage page;
    page.startedDateTime = harTimestampText(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()));
    page.id = QStringLiteral("page_1");
    page.title = QStringLiteral("Captured Traffic");
    root.log.pages.append(page);
    // The frame, then each entry encoded on its own into its place, as the whole document pretty-printed
    // would have it: a cancel is taken between entries, and no more than one entry's text is held.
    constexpr std::string_view emptyEntries = "\"entries\": []";
    constexpr std::string_view entryIndent = "\n      "; // items of log.entries sit three levels deep
    const auto put = [&sink](std::string_view text) { return sink(text.data(), qsizetype(text.size())); };
    try {
        const std::string frame = harRootToJson(root).dump(2);
        const std::size_t at = frame.find(emptyEntries);
        if (at == std::string::npos) {
            return false;
        }
        if (!put(std::string_view(frame).substr(0, at)) || !put("\"entries\": [")) {
            return false;
        }
        std::string indented;
        for (qsizetype i = 0; i < count; ++i) {
            if (cancelled && cancelled()) {
                return false;
            }
            const std::string text = harEntryToJson(buildHarEntry(entryAt(i), redact)).dump(2);
            indented.assign(i == 0 ? "" : ",");
            indented.append(entryIndent);
            // JSON text holds no raw line break inside a string: every one is between tokens.
            std::size_t from = 0;
            for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
                indented.append(text, from, nl - from);
                indented.append(entryIndent);
            }
            indented.append(text, from, std::string::npos);
            if (!put(indented)) {
                return false;
            }
        }
        return put(count == 0 ? "]" : "\n    ]") &&
               put(std::string_view(frame).substr(at + emptyEntries.size()));
    } catch (const json::exception&) {
        return false;
    }
}
