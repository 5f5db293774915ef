#include "Breakpoints/BreakpointEditorController.h"
#include "Breakpoints/BreakpointQueueTexts.h"

#include "BodyPreview/RequestBodyPresentation.h"
#include "Breakpoints/BreakpointBridge.h"
#include "FakeCore.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Traffic/TrafficEntriesStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

HttpRequest request(const QString& path, const QByteArray& body = {}, HeaderMap headers = {}) {
    HttpRequest r;
    r.method = "POST";
    r.url = "https://api.example.test" + path;
    r.path = path;
    r.version = "HTTP/1.1";
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = 11;
    return r;
}

HttpResponse response(quint16 code, const QByteArray& body, HeaderMap headers = {}) {
    HttpResponse r;
    r.statusCode = code;
    r.statusText = code == 200 ? "OK" : "Other";
    r.version = "HTTP/1.1";
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = 22;
    return r;
}

BreakpointState item(const QString& id, const QString& entryId, BreakpointState::BreakpointStage stage,
                     std::optional<HttpRequest> req, std::optional<HttpResponse> res = {}) {
    BreakpointState state;
    state.id = id;
    state.entryId = entryId;
    state.stage = stage;
    state.originalRequest = std::move(req);
    state.originalResponse = std::move(res);
    return state;
}

TrafficEntry entry(const QString& id, const HttpRequest& req, std::optional<HttpResponse> res = {}) {
    TrafficEntry e;
    e.id = id;
    e.host = "api.example.test";
    e.scheme = "https";
    e.request = req;
    e.response = std::move(res);
    e.appName = "curl";
    return e;
}

constexpr auto kRequest = BreakpointState::BreakpointStage::request;
constexpr auto kResponse = BreakpointState::BreakpointStage::response;

class BreakpointEditorControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge().replaceActiveBreakpoints({});
        proxy().feed().replaceEntries({});
        FakeCore::instance().reset();
    }

    BreakpointBridge& bridge() { return bridge_; }
    ProxyManager& proxy() { return proxy_; }

    // The core answers ostrevo_get_entry with these entries.
    static void coreHas(const QList<TrafficEntry>& entries) {
        FakeCore::instance().setHandler("ostrevo_get_entry", [entries](const FakeCore::Args& args) {
            for (const auto& e : entries) {
                if (args.at(0) == e.id.toStdString()) {
                    return std::optional<std::string>(e.toJsonBytes().toStdString());
                }
            }
            return std::optional<std::string>();
        });
    }

    static std::vector<FakeCore::Call> calls(const char* function) {
        return FakeCore::instance().callsTo(function);
    }

    static HttpRequest sentRequest(size_t index = 0) {
        return *HttpRequest::fromJson(
            nlohmann::json::parse(*calls("ostrevo_execute_breakpoint").at(index).args.at(1)));
    }
    static HttpResponse sentResponse(size_t index = 0) {
        return *HttpResponse::fromJson(
            nlohmann::json::parse(*calls("ostrevo_execute_response_breakpoint").at(index).args.at(1)));
    }

private:
    ProxyManager proxy_{Platform::Scheduler::standard()};
    BreakpointBridge bridge_;
};

} // namespace

TEST_F(BreakpointEditorControllerTest, DraftsFollowTheQueueAndKeepTheirEdits) {
    const auto p1 = item("p1", "e1", kRequest, request("/one", "a"));
    const auto p2 = item("p2", "e2", kRequest, request("/two", "b"));
    bridge().replaceActiveBreakpoints({p1});
    BreakpointEditorController controller(bridge(), p1, &proxy(), Platform::Scheduler::standard(), {});
    controller.appear();
    EXPECT_EQ(controller.activeCountText(), "1 active");
    controller.editRequestBodyText("edited one");

    // A second pause joins the queue with its own draft; the selection stays.
    bridge().replaceActiveBreakpoints({p1, p2});
    EXPECT_EQ(controller.selectedBreakpointId(), "p1");
    EXPECT_EQ(controller.draftCache().value("p2").requestBodyText, "b");
    EXPECT_EQ(controller.activeCountText(), "2 active");

    controller.select("p2");
    EXPECT_EQ(controller.draft().requestBodyText, "b");
    controller.editRequestBodyText("edited two");
    controller.select("p1");
    EXPECT_EQ(controller.draft().requestBodyText, "edited one");
    EXPECT_EQ(controller.draft().request.body, "edited one");

    // The selected item is resolved elsewhere: the first remaining one is selected with its own edits.
    bridge().replaceActiveBreakpoints({p2});
    EXPECT_EQ(controller.selectedBreakpointId(), "p2");
    EXPECT_EQ(controller.draft().requestBodyText, "edited two");
    EXPECT_FALSE(controller.draftCache().contains("p1"));

    bridge().replaceActiveBreakpoints({});
    EXPECT_FALSE(controller.selectedBreakpoint());
    EXPECT_EQ(controller.activeCountText(), "0 active");
}

TEST_F(BreakpointEditorControllerTest, OpenedOnAnItemNoLongerPausedSelectsTheFirstActiveOne) {
    const auto gone = item("p1", "e1", kRequest, request("/gone"));
    const auto p2 = item("p2", "e2", kRequest, request("/two"));
    bridge().replaceActiveBreakpoints({p2, item("p3", "e3", kRequest, request("/three"))});
    BreakpointEditorController controller(bridge(), gone, nullptr, Platform::Scheduler::standard(), {});
    controller.appear();
    EXPECT_EQ(controller.selectedBreakpointId(), "p2");
    EXPECT_EQ(controller.draft().request.path, "/two");

    bridge().replaceActiveBreakpoints({});
    BreakpointEditorController alone(bridge(), gone, nullptr, Platform::Scheduler::standard(), {});
    alone.appear();
    EXPECT_FALSE(alone.selectedBreakpoint());
}

TEST_F(BreakpointEditorControllerTest, HydrationFillsBodiesThePauseDidNotCarry) {
    const QByteArray json = R"({"z":1,"a":[1,2]})";
    const auto p1 = item("p1", "e1", kResponse, request("/graphql"), response(200, {}));
    bridge().replaceActiveBreakpoints({p1});
    coreHas({entry("e1", request("/graphql", json, {{"Content-Type", "application/json"}}),
                   response(200, json, {{"content-type", "application/json"}}))});
    BreakpointEditorController controller(bridge(), p1, &proxy(), Platform::Scheduler::standard(), {});
    controller.appear();
    // The core's copy is read in the background and hydrates the draft when it lands.
    ASSERT_TRUE(waitUntil([&] { return !controller.draft().request.body.isEmpty(); }));
    const BreakpointDraft& draft = controller.draft();
    EXPECT_EQ(draft.requestBodyText, prettyPrintedJSONString(QString::fromUtf8(json)));
    EXPECT_EQ(draft.request.body, json) << "the captured bytes, not the pretty text";
    ASSERT_TRUE(draft.response);
    EXPECT_EQ(draft.response->body, json);
    EXPECT_TRUE(draft.responseBodyText.contains("\"a\"")) << draft.responseBodyText.toStdString();
    EXPECT_EQ(draft.responseStatusCodeText, "200");
    EXPECT_TRUE(draft.responseRawText.startsWith("HTTP/1.1 200 OK\ncontent-type: application/json\n\n"));
}

TEST_F(BreakpointEditorControllerTest, ExecuteRequestSendsThePausedIdAndTheEditedRequest) {
    const QByteArray body = " {\"b\":1,\"a\":2}";
    const auto p1 = item("p1", "e1", kRequest, request("/orders", body, {{"Content-Length", "14"}}));
    bridge().replaceActiveBreakpoints({p1});
    int dismissed = 0;
    BreakpointEditorController controller(bridge(), p1, nullptr, Platform::Scheduler::standard(),
                                          [&] { ++dismissed; });
    controller.appear();

    controller.executeRequest();
    ASSERT_EQ(calls("ostrevo_execute_breakpoint").size(), 1u);
    EXPECT_EQ(calls("ostrevo_execute_breakpoint")[0].args.at(0), "p1");
    EXPECT_EQ(sentRequest().body, body) << "unedited: the paused bytes, not the pretty-printed text";
    EXPECT_EQ(sentRequest().timestamp, 11u);
    EXPECT_EQ(dismissed, 1);

    HttpRequest withHeader = controller.draft().request;
    withHeader.headers.insert("X-Added", "yes");
    controller.editRequest(withHeader);
    controller.editRequestBodyText("{\"a\":3}");
    controller.executeRequest();
    const HttpRequest sent = sentRequest(1);
    EXPECT_EQ(sent.body, "{\"a\":3}");
    EXPECT_EQ(sent.headers.value("X-Added"), "yes");
    EXPECT_EQ(sent.headers.value("Content-Length"), "14") << "request headers go as they are";
}

TEST_F(BreakpointEditorControllerTest, ResponseEditsMeetInTheRawTextAndExecutePreparesTheResponse) {
    const auto p1 =
        item("p1", "e1", kResponse, request("/r"), response(200, "old", {{"Content-Type", "text/plain"}}));
    bridge().replaceActiveBreakpoints({p1});
    BreakpointEditorController controller(bridge(), p1, nullptr, Platform::Scheduler::standard(), {});
    controller.appear();

    // The body field regenerates the raw text; the raw text feeds status and body back.
    controller.editResponseBodyText("new body");
    EXPECT_EQ(controller.draft().responseRawText, "HTTP/1.1 200 OK\nContent-Type: text/plain\n\nnew body");
    controller.editResponseRawText(
        "HTTP/1.1 201 Created\nContent-Type: text/plain\nX-Extra: 1\n\n{\"made\":true}");
    EXPECT_EQ(controller.draft().responseStatusCodeText, "201");
    EXPECT_EQ(controller.draft().responseBodyText, "{\"made\":true}");
    EXPECT_EQ(controller.draft().response->statusCode, 201);

    // The header table's edits reach Execute too.
    HttpResponse withHeader = *controller.draft().response;
    withHeader.headers.insert("X-Table", "2");
    controller.editResponse(withHeader);
    EXPECT_TRUE(controller.draft().responseRawText.contains("X-Table: 2"));

    controller.executeResponse();
    ASSERT_EQ(calls("ostrevo_execute_response_breakpoint").size(), 1u);
    EXPECT_EQ(calls("ostrevo_execute_response_breakpoint")[0].args.at(0), "p1");
    const HttpResponse sent = sentResponse();
    EXPECT_EQ(sent.statusCode, 201);
    EXPECT_EQ(sent.statusText, "Created");
    EXPECT_EQ(sent.body, "{\"made\":true}");
    EXPECT_EQ(
        sent.headers,
        (HeaderMap{
            {"Content-Type", "text/plain"}, {"X-Extra", "1"}, {"X-Table", "2"}, {"content-length", "13"}}));
    EXPECT_EQ(sent.timestamp, 22u);
}

TEST_F(BreakpointEditorControllerTest, AbortSendsThePausedIdAndMarksTheEntry) {
    const auto p1 = item("p1", "e1", kRequest, request("/a"));
    proxy().feed().replaceEntries({entry("e1", request("/a"))});
    bridge().replaceActiveBreakpoints({p1});
    int dismissed = 0;
    BreakpointEditorController controller(bridge(), p1, nullptr, Platform::Scheduler::standard(),
                                          [&] { ++dismissed; });
    controller.appear();
    controller.abort();
    ASSERT_EQ(calls("ostrevo_abort_breakpoint").size(), 1u);
    EXPECT_EQ(calls("ostrevo_abort_breakpoint")[0].args.at(0), "p1");
    EXPECT_EQ(dismissed, 1);
    // The mark is the core's: the list shows it once the core's push carries it.
    TrafficEntry cancelled = entry("e1", request("/a"), response(999, ""));
    cancelled.response->statusText = "Breakpoint Cancelled";
    cancelled.breakpointUserAbort = true;
    proxy().handleTrafficPayload(
        QByteArray::fromStdString(nlohmann::json::array({cancelled.toJson()}).dump()));
    ASSERT_TRUE(waitUntil([this] {
        const auto marked = proxy().storedRow("e1");
        return marked && marked->breakpointUserAbort;
    }));
    const auto marked = proxy().storedRow("e1");
    ASSERT_TRUE(marked && marked->response);
    EXPECT_EQ(marked->response->statusCode, 999);
    EXPECT_EQ(marked->response->statusText, "Breakpoint Cancelled");

    // A response-stage pause has no Abort.
    const auto p2 = item("p2", "e2", kResponse, request("/b"), response(200, "x"));
    bridge().replaceActiveBreakpoints({p2});
    BreakpointEditorController atResponse(bridge(), p2, nullptr, Platform::Scheduler::standard(),
                                          [&] { ++dismissed; });
    atResponse.appear();
    atResponse.abort();
    EXPECT_EQ(calls("ostrevo_abort_breakpoint").size(), 1u);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(BreakpointEditorControllerTest, SaveAsMapLocalResumesThePausedResponseWithThePreparedMock) {
    const HttpResponse live = response(200, "live", {{"Content-Type", "text/plain"}});
    const auto p2 = item("p2", "e2", kResponse, request("/mock"), live);
    bridge().replaceActiveBreakpoints({item("p1", "e1", kRequest, request("/other")), p2});
    proxy().feed().replaceEntries({entry("e2", request("/mock"), live)});
    int dismissed = 0;
    BreakpointEditorController controller(bridge(), p2, &proxy(), Platform::Scheduler::standard(),
                                          [&] { ++dismissed; });
    controller.appear();

    const auto mapped = controller.mapLocalEntry();
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->id, "e2");
    EXPECT_EQ(mapped->appName, "curl");
    EXPECT_EQ(mapped->response->body, "live");
    EXPECT_EQ(mapped->response->headers.value("content-length"), "4");
    controller.saveAsMapLocal();
    ASSERT_TRUE(controller.mapLocalSheetEntry());

    controller.pausedResponseSaved(response(204, "{\"mock\":true}"));
    ASSERT_EQ(calls("ostrevo_execute_response_breakpoint").size(), 1u);
    EXPECT_EQ(calls("ostrevo_execute_response_breakpoint")[0].args.at(0), "p2");
    const HttpResponse sent = sentResponse();
    EXPECT_EQ(sent.statusCode, 200);
    EXPECT_EQ(sent.body, "{\"mock\":true}");
    EXPECT_EQ(sent.headers, (HeaderMap{{"content-type", "application/json"}, {"content-length", "13"}}));
    EXPECT_EQ(dismissed, 1);

    // Without a proxy there is no entry to map.
    BreakpointEditorController detached(bridge(), p2, nullptr, Platform::Scheduler::standard(), {});
    detached.appear();
    EXPECT_FALSE(detached.mapLocalEntry());
}

TEST_F(BreakpointEditorControllerTest, QueueRowsFallBackFromItemToEntryToDashAndLeaveAnUnknownStatusBlank) {
    const auto withRequest = item("p1", "e1", kResponse, request("/path"), response(404, {}));
    EXPECT_EQ(BreakpointQueueTexts::methodText(withRequest, std::nullopt), "POST");
    EXPECT_EQ(BreakpointQueueTexts::primaryText(withRequest, std::nullopt), "/path");
    EXPECT_EQ(BreakpointQueueTexts::statusText(withRequest, std::nullopt), "404");
    const auto bare = item("p2", "e2", kRequest, std::nullopt);
    EXPECT_EQ(BreakpointQueueTexts::methodText(bare, std::nullopt), "\u2014");
    EXPECT_EQ(BreakpointQueueTexts::primaryText(bare, std::nullopt), "\u2014");
    EXPECT_EQ(BreakpointQueueTexts::statusText(bare, std::nullopt), "");
    HttpRequest noPath = request("");
    noPath.method = "GET";
    const TrafficEntry known = entry("e2", noPath, response(502, {}));
    EXPECT_EQ(BreakpointQueueTexts::methodText(bare, known), "GET");
    EXPECT_EQ(BreakpointQueueTexts::primaryText(bare, known), "https://api.example.test");
    EXPECT_EQ(BreakpointQueueTexts::statusText(bare, known), "502");
}
