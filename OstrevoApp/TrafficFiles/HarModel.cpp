#include "TrafficFiles/HarModel.h"

#include "Platform/Json.h"

using nlohmann::json;

namespace {

json headerList(const QList<HARHeader>& headers) {
    json out = json::array();
    for (const auto& h : headers) {
        out.push_back({{"name", h.name}, {"value", h.value}});
    }
    return out;
}

json stringList(const QList<QString>& list) {
    json out = json::array();
    for (const auto& s : list) {
        out.push_back(s);
    }
    return out;
}

json requestJson(const HARRequest& r) {
    json out{{"method", r.method},
             {"url", r.url},
             {"httpVersion", r.httpVersion},
             {"cookies", stringList(r.cookies)},
             {"headers", headerList(r.headers)},
             {"headersSize", r.headersSize},
             {"bodySize", r.bodySize}};
    json query = json::array();
    for (const auto& q : r.queryString) {
        query.push_back({{"name", q.name}, {"value", q.value}});
    }
    out["queryString"] = std::move(query);
    if (r.postData) {
        out["postData"] = {{"mimeType", r.postData->mimeType},
                           {"text", r.postData->text},
                           {"encoding", r.postData->encoding}};
        if (r.postData->comment) {
            out["postData"]["comment"] = *r.postData->comment;
        }
    }
    return out;
}

json responseJson(const HARResponse& r) {
    json content{{"size", r.content.size}, {"mimeType", r.content.mimeType}};
    if (r.content.compression) {
        content["compression"] = *r.content.compression;
    }
    if (r.content.text) {
        content["text"] = *r.content.text;
    }
    if (r.content.encoding) {
        content["encoding"] = *r.content.encoding;
    }
    if (r.content.comment) {
        content["comment"] = *r.content.comment;
    }
    return json{{"status", r.status},
                {"statusText", r.statusText},
                {"httpVersion", r.httpVersion},
                {"cookies", stringList(r.cookies)},
                {"headers", headerList(r.headers)},
                {"content", std::move(content)},
                {"redirectURL", r.redirectURL},
                {"headersSize", r.headersSize},
                {"bodySize", r.bodySize}};
}

json captureJson(const HARCapture& c) {
    json out = json::object();
    if (c.receivedBody) {
        out["receivedBody"] = *c.receivedBody;
    }
    if (c.requestWholeSize) {
        out["requestWholeSize"] = *c.requestWholeSize;
    }
    if (c.responseWholeSize) {
        out["responseWholeSize"] = *c.responseWholeSize;
    }
    if (c.requestNotKept) {
        out["requestNotKept"] = *c.requestNotKept;
    }
    if (c.responseNotKept) {
        out["responseNotKept"] = *c.responseNotKept;
    }
    for (const auto& [key, on] :
         {std::pair{"failed", c.failed}, std::pair{"mapLocal", c.mapLocal},
          std::pair{"breakpointUserAbort", c.breakpointUserAbort}, std::pair{"webSocket", c.webSocket}}) {
        if (on) {
            out[key] = true;
        }
    }
    return out;
}

json entryJson(const HAREntry& e) {
    const auto& t = e.timings;
    json out{{"pageref", e.pageref},
             {"startedDateTime", e.startedDateTime},
             {"time", e.time},
             {"request", requestJson(e.request)},
             {"response", responseJson(e.response)},
             {"cache", json::object()},
             {"timings",
              {{"blocked", t.blocked},
               {"dns", t.dns},
               {"connect", t.connect},
               {"send", t.send},
               {"wait", t.wait},
               {"receive", t.receive},
               {"ssl", t.ssl}}}};
    // A private member, as HAR allows: other readers skip it.
    if (!e.capture.isEmpty()) {
        out["_capture"] = captureJson(e.capture);
    }
    return out;
}

} // namespace

json harEntryToJson(const HAREntry& entry) {
    return entryJson(entry);
}

json harRootToJson(const HARRoot& root) {
    json pages = json::array();
    for (const auto& p : root.log.pages) {
        pages.push_back(
            {{"startedDateTime", p.startedDateTime},
             {"id", p.id},
             {"title", p.title},
             {"pageTimings",
              {{"onContentLoad", p.pageTimings.onContentLoad}, {"onLoad", p.pageTimings.onLoad}}}});
    }
    json entries = json::array();
    for (const auto& e : root.log.entries) {
        entries.push_back(entryJson(e));
    }
    return json{{"log",
                 {{"version", root.log.version},
                  {"creator", {{"name", root.log.creator.name}, {"version", root.log.creator.version}}},
                  {"pages", std::move(pages)},
                  {"entries", std::move(entries)}}}};
}
