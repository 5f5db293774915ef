#include "BodyPreview/GrpcBodyText.h"

#include "FakeCore.h"

#include <gtest/gtest.h>

namespace {

class GrpcBodyTextTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override {
        EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
        EXPECT_TRUE(FakeCore::instance().releaseErrors().empty());
    }
    FakeCore& core = FakeCore::instance();
};

const QByteArray kFrame("\x00\x00\x00\x00\x03\x08\x96\x01", 8);

TEST_F(GrpcBodyTextTest, PassesTheStoredValueAndBytesAndCopiesTheAnswer) {
    core.setReply("ostrevo_decode_grpc", std::string("Message 1 (3 bytes)\n1: 150"));
    const auto text = decodeGrpcText({{"content-type", "Application/GRPC+proto; charset=utf-8"}}, kFrame);
    EXPECT_EQ(text, QString("Message 1 (3 bytes)\n1: 150"));
    const auto calls = core.callsTo("ostrevo_decode_grpc");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], "Application/GRPC+proto; charset=utf-8");
    EXPECT_EQ(calls[0].args[1], std::string(kFrame.constData(), 8));
    EXPECT_EQ(calls[0].args[2], "8");
}

TEST_F(GrpcBodyTextTest, ContentTypeKeyInAnyCase) {
    core.setReply("ostrevo_decode_grpc", std::string("decoded"));
    struct Case {
        QMap<QString, QString> headers;
        const char* passed;
    } cases[] = {
        {{{"CONTENT-TYPE", "application/grpc-web"}}, "application/grpc-web"},
        {{{"Content-Type", "application/grpc"}}, "application/grpc"},
        {{{"Content-Type", "text/plain"}, {"content-type", "application/grpc-web-text"}},
         "application/grpc-web-text"},
    };
    for (const auto& c : cases) {
        core.reset();
        core.setReply("ostrevo_decode_grpc", std::string("decoded"));
        EXPECT_EQ(decodeGrpcText(c.headers, kFrame), QString("decoded")) << c.passed;
        const auto calls = core.callsTo("ostrevo_decode_grpc");
        ASSERT_EQ(calls.size(), 1u) << c.passed;
        EXPECT_EQ(calls[0].args[0], c.passed);
    }
}

TEST_F(GrpcBodyTextTest, AnswersWithoutTheCoreWhenItNeedNotAsk) {
    EXPECT_EQ(decodeGrpcText({{"content-type", "application/grpc"}}, {}), QString("(empty gRPC body)"));
    EXPECT_FALSE(decodeGrpcText({{"content-type", "application/json"}}, kFrame).has_value());
    EXPECT_FALSE(decodeGrpcText({}, kFrame).has_value());
    EXPECT_EQ(core.callCount("ostrevo_decode_grpc"), 0u);
}

TEST_F(GrpcBodyTextTest, NullFromTheCoreMeansNothing) {
    core.setReply("ostrevo_decode_grpc", std::nullopt);
    EXPECT_FALSE(decodeGrpcText({{"content-type", "application/grpc"}}, "not framed").has_value());
    EXPECT_EQ(core.callCount("ostrevo_decode_grpc"), 1u);
}

} // namespace
