#include "exchange/EntryRecorder.h"

#include "exchange/ExchangeServices.h"
#include "exchange/ExchangeSession.h"
#include "http/Wire.h"
#include "net/ClientConnection.h"
#include "pipeline/ExchangeContext.h"
#include "store/Recorder.h"

namespace ostrevo::core {

namespace {

int freeSlot(const bool (&held)[2]) {
    return !held[0] ? 0 : !held[1] ? 1 : -1;
}

} // namespace

EntryRecorder::EntryRecorder(ExchangeSession& session, std::chrono::steady_clock::time_point started)
    : session_(session), started_(started), slot_(freeSlot(session.spares_->held)),
      rec_(slot_ >= 0 ? session.spares_->records[slot_] : own_.emplace()) {
    if (slot_ >= 0)
        session.spares_->held[slot_] = true;
    // Strings and header slots keep their capacity: the exchange sets every request field, headers included
    // (wire::joinHeadersInto), before it publishes.
    rec_.seq = session_.services().recorder.nextSeq();
    rec_.host.clear();
    rec_.scheme.assign("http");
    auto& req = rec_.request;
    req.method.clear();
    req.url.clear();
    req.path.clear();
    req.version.assign("HTTP/1.1");
    req.body.reset();
    req.timestamp = 0;
    req.cutBodySize = 0;
    if (rec_.response) {
        session_.spares_->response = std::move(*rec_.response);
        rec_.response.reset();
    }
    rec_.durationMs.reset();
    rec_.appName.reset();
    rec_.mapLocal = false;
    rec_.isWebSocket = false;
    rec_.breakpointUserAbort = false;
    rec_.receiving = false;
}

EntryRecorder::~EntryRecorder() {
    if (slot_ < 0)
        return;
    rec_.request.body.reset();
    if (rec_.response)
        rec_.response->body.reset();
    session_.spares_->held[slot_] = false;
}

RecordedResponse EntryRecorder::blankResponse(bool headersFollow) {
    RecordedResponse res = std::move(session_.spares_->response);
    res.statusCode = 0;
    res.statusText.clear();
    res.version.assign("HTTP/1.1");
    if (!headersFollow)
        res.headers.clear();
    res.body.reset();
    res.timestamp = 0;
    res.cutBodySize = 0;
    return res;
}

void EntryRecorder::syncWith(const pipeline::ExchangeContext& ctx) {
    if (ctx.requestChanged()) {
        const auto& req = ctx.request();
        if (ctx.sharedRequestBody())
            rec_.request.body = ctx.sharedRequestBody();
        rec_.request.url = ctx.target().url;
        rec_.request.path = ctx.target().originForm;
        rec_.request.method = std::string(req.method_string());
        rec_.request.headers = wire::joinedHeaders(req);
    }
    if (const auto* res = ctx.response()) {
        RecordedResponse r;
        r.statusCode = res->result_int();
        r.statusText = std::string(res->reason());
        r.version = wire::versionText(res->version());
        r.headers = wire::joinedHeaders(*res);
        r.body =
            std::make_shared<const std::string>(ctx.responseBody() ? *ctx.responseBody() : std::string());
        r.timestamp = rec_.response ? rec_.response->timestamp : nowMs();
        rec_.response = std::move(r);
    }
}

void EntryRecorder::publish() {
    session_.services().recorder.record(rec_, !published_, session_.clientName());
    published_ = true;
}

void EntryRecorder::stampDuration() {
    rec_.durationMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count());
}

void EntryRecorder::finish() {
    rec_.receiving = false;
    stampDuration();
    publish();
}

void EntryRecorder::fail(int status, std::string_view text) {
    if (!rec_.response) {
        const bool stopped = session_.connection().stopped;
        auto& res = rec_.response.emplace(blankResponse());
        res.statusCode = stopped ? 0 : status;
        res.statusText.assign(stopped ? std::string_view("Proxy stopped") : text);
        res.timestamp = nowMs();
        res.body = emptyBody();
    }
    finish();
}

bool EntryRecorder::abort() {
    static constexpr std::string_view kClientLeftSuffix = " (client closed the connection)";
    if (session_.connection().stopped) {
        rec_.response->statusCode = 0;
        rec_.response->statusText = "Proxy stopped";
    } else {
        rec_.response->statusText += kClientLeftSuffix;
    }
    finish();
    return false;
}

} // namespace ostrevo::core
