// One call of the core's request builder per payload: how each reply is classified, and that every reply
// the core hands back is released exactly once.
#include "ApiClient/Execution/PostmanBuildPayload.h"

#include "ApiClientTestSupport.h"
#include "FakeCore.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

const std::string requestJson =
    R"({"method":"PUT","url":"https://a.test/x","path":"/x","version":"HTTP/1.1",)"
    R"("headers":{"X-A":"1"},"body":[104,105],"timestamp":0})";

TEST(BuildPayloadReply, ClassifiedInTheCallersOrderAndReleasedOnce) {
    const struct {
        std::optional<std::string> reply;
        QString error; // empty: a request is expected
    } cases[] = {
        {std::nullopt, "Failed to build request"},
        {"", "Failed to decode request"},
        {"{\"error\":\"\xff\"}", "Failed to decode request"},
        {R"({"error":"Bad URL: \"x\" / {{y}}"})", R"(Bad URL: "x" / {{y}})"},
        {R"({"error":"first",)" + requestJson.substr(1), "first"},
        {R"({"error":5,)" + requestJson.substr(1), ""},
        {R"({"error":5})", "Failed to parse built request"},
        {"{}", "Failed to parse built request"},
        {"[1]", "Failed to parse built request"},
        {"not json", "Failed to parse built request"},
        {requestJson, ""},
    };
    for (const auto& c : cases) {
        FakeCore::instance().reset();
        FakeCore::instance().queueReply("ostrevo_postman_build_request", c.reply);
        PostmanBuildPayload payload{
            "put", "https://a.test/x", {KVRow::make("q", "1", false)}, {KVRow::make("X-A", "1")}, "hi",
            "Raw"};
        const auto result = PostmanBuildPayload::build(payload);
        const std::string label = c.reply.value_or("<NULL>");
        if (c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<HttpRequest>(result)) << label;
            EXPECT_EQ(std::get<HttpRequest>(result).method, "PUT");
            EXPECT_EQ(std::get<HttpRequest>(result).body, QByteArray("hi"));
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result)) << label;
            EXPECT_EQ(std::get<QString>(result), c.error) << label;
        }
        const auto calls = FakeCore::instance().callsTo("ostrevo_postman_build_request");
        ASSERT_EQ(calls.size(), 1u) << label;
        // The payload carries the disabled row with its flag.
        const json sent = json::parse(calls[0].args.at(0).value_or(""));
        EXPECT_EQ(sent["query"][0]["isEnabled"], false);
        EXPECT_EQ(sent["method"], "put");
        EXPECT_EQ(PostmanBuildPayload::fromJson(sent), std::optional<PostmanBuildPayload>(payload));
        EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u) << label;
        EXPECT_TRUE(FakeCore::instance().releaseErrors().empty()) << label;
    }
    FakeCore::instance().reset();
}

} // namespace
