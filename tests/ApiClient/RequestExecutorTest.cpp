#include "Platform/Scheduler.h"
#include "ApiClient/Execution/RequestExecutor.h"

#include "FakeCore.h"
#include "Platform/MainThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

class RequestExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override {
        EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
        EXPECT_TRUE(FakeCore::instance().releaseErrors().empty());
    }

    static HttpRequest request() {
        HttpRequest r;
        r.method = "POST";
        r.url = "https://api.test/items";
        r.path = "/items";
        r.version = "HTTP/1.1";
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QByteArray("\x00\xff", 2);
        r.timestamp = 42;
        return r;
    }

    static RequestResult run(RequestExecutor& executor, const HttpRequest& r, quint64 timeout) {
        std::optional<RequestResult> result;
        executor.execute(r, timeout, [&](RequestResult value) { result = std::move(value); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
        return result.value_or(RequestResult(RequestError::timeout()));
    }
};

TEST_F(RequestExecutorTest, CoreErrorTextsAreClassified) {
    struct Case {
        QString text;
        RequestError expected;
        QString description;
    } cases[] = {
        {"Timeout after 30 s", RequestError::timeout(), "Request timeout"},
        {"SSL Timeout", RequestError::timeout(), "Request timeout"},
        {"TLS handshake failed", RequestError::sslError("TLS handshake failed"),
         "SSL error: TLS handshake failed"},
        {"SSL broken", RequestError::sslError("SSL broken"), "SSL error: SSL broken"},
        {"Invalid URL: abc", RequestError::invalidUrl("Invalid URL: abc"), "Invalid URL: Invalid URL: abc"},
        {"Body too large: 12000000 bytes, limit 10485760", RequestError::bodyTooLarge(12000000, 10485760),
         "Body too large: 12000000 bytes (max: 10485760 bytes)"},
        {"Body too large: 99999999999999999999 bytes, 5 and 6", RequestError::bodyTooLarge(5, 6),
         "Body too large: 5 bytes (max: 6 bytes)"},
        {"Body too large", RequestError::executionError("Body too large"), "Execution error: Body too large"},
        {"Network error: Connection refused", RequestError::networkError("Network error: Connection refused"),
         "Network error: Network error: Connection refused"},
        {"network unreachable", RequestError::executionError("network unreachable"),
         "Execution error: network unreachable"},
        {"Request executor not initialized", RequestError::executionError("Request executor not initialized"),
         "Execution error: Request executor not initialized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const RequestError error = RequestError::fromCoreErrorText(c.text);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(error.errorDescription(), c.description);
    }
    EXPECT_EQ(RequestError::notInitialized().errorDescription(), "Request executor not initialized");
}

TEST_F(RequestExecutorTest, RepliesAreReadAsResponseOrError) {
    const std::string response =
        R"({"status_code":503,"status_text":"Busy","version":"HTTP/1.1","headers":{"A":"b"},"body":[104,105],"timestamp":7})";
    struct Case {
        const char* name;
        std::string reply;
        std::optional<RequestError> error; // nullopt: a response is expected
    } cases[] = {
        {"response", response, std::nullopt},
        {"error object", R"({"error":"Timeout after 1 s"})", RequestError::timeout()},
        {"leading whitespace", " \n\t{\"error\":\"Invalid URL: x\"}",
         RequestError::invalidUrl("Invalid URL: x")},
        {"response with an error member", response.substr(0, response.size() - 1) + R"(,"error":"TLS x"})",
         RequestError::sslError("TLS x")},
        {"error not text", R"({"error":5})",
         RequestError::serializationError("Failed to parse response: The data couldn\u2019t be read because "
                                          "it isn\u2019t in the correct format.")},
        {"array", R"([{"error":"x"}])",
         RequestError::serializationError("Failed to parse response: The data couldn\u2019t be read because "
                                          "it isn\u2019t in the correct format.")},
        {"plain text", "oops",
         RequestError::serializationError("Failed to parse response: The data couldn\u2019t be read because "
                                          "it isn\u2019t in the correct format.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestResult result = RequestExecutor::interpretReply(QByteArray::fromStdString(c.reply));
        if (!c.error) {
            ASSERT_TRUE(std::holds_alternative<HttpResponse>(result));
            const auto& r = std::get<HttpResponse>(result);
            EXPECT_EQ(r.statusCode, 503);
            EXPECT_EQ(r.body, "hi");
            EXPECT_EQ(r.headers.value("A"), "b");
        } else {
            ASSERT_TRUE(std::holds_alternative<RequestError>(result));
            EXPECT_EQ(std::get<RequestError>(result), *c.error);
        }
    }
}

TEST_F(RequestExecutorTest, SendsTheRequestJsonOffTheMainThreadAndReleasesTheReply) {
    RequestExecutor executor(Platform::Scheduler::standard());
    ASSERT_TRUE(executor.isInitialized());
    std::atomic<bool> onMain{true};
    FakeCore::instance().setHandler("ostrevo_execute_request",
                                    [&](const FakeCore::Args&) -> std::optional<std::string> {
                                        onMain = Platform::isMainThread();
                                        return R"({"error":"Network error: Connection refused"})";
                                    });
    const RequestResult result = run(executor, request(), 17);
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(std::get<RequestError>(result),
              RequestError::networkError("Network error: Connection refused"));

    const auto calls = FakeCore::instance().callsTo("ostrevo_execute_request");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(1), "17");
    EXPECT_EQ(
        json::parse(calls[0].args.at(0).value()),
        json::parse(R"({"method":"POST","url":"https://api.test/items","path":"/items","version":"HTTP/1.1",
                  "headers":{"Content-Type":"application/json"},"body":[0,255],"timestamp":42})"));

    FakeCore::instance().setHandler(
        "ostrevo_execute_request",
        [](const FakeCore::Args&) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(std::get<RequestError>(run(executor, request(), 1)),
              RequestError::executionError("Failed to execute request"));
}

TEST_F(RequestExecutorTest, FailedInitialisationNeverCallsTheCore) {
    FakeCore::instance().setStatus("ostrevo_init_request_executor", -5);
    RequestExecutor executor(Platform::Scheduler::standard());
    EXPECT_FALSE(executor.isInitialized());
    EXPECT_EQ(executor.lastError(), QString("Failed to initialize request executor"));
    EXPECT_EQ(std::get<RequestError>(run(executor, request(), 30)), RequestError::notInitialized());
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_execute_request"), 0u);
}

} // namespace
