// Reading the core's frame snapshot (all or nothing) and the frame's derived size, colour and control test.
#include "WebSocketTestSupport.h"

#include "WebSocket/WsSessionSnapshot.h"

#include <gtest/gtest.h>

namespace {

const std::string kGoodFrame = frameJson({0, true, "text", "hello"});

std::string withFrame(const std::string& frame) {
    return R"({"entry_id":"e1","connected_at_ms":1000,"frame_count":1,"frames":[)" + frame + "]}";
}

} // namespace

TEST(WsSnapshotReading, ValidFormsRead) {
    struct Case {
        const char* name;
        std::string json;
        bool closed;
        size_t frames;
    };
    const std::vector<Case> cases = {
        {"open without closed_at_ms", withFrame(kGoodFrame), false, 1},
        {"open with null closed_at_ms",
         R"({"entry_id":"e1","connected_at_ms":1000,"closed_at_ms":null,"frame_count":0,"frames":[]})", false,
         0},
        {"closed",
         R"({"entry_id":"e1","connected_at_ms":1000,"closed_at_ms":2534,"frame_count":0,"frames":[]})", true,
         0},
        {"unknown opcode text of the seven", withFrame(frameJson({0, false, "unknown", ""})), false, 1},
        {"extra keys ignored",
         R"({"x":1,"entry_id":"e1","connected_at_ms":1000,"frame_count":0,"frames":[],"y":[true]})", false,
         0},
        {"extra keys of every kind ignored",
         R"({"x":[-0.5e-400,{"a":{"b":[]}},"é",null],"entry_id":"e1","connected_at_ms":1000,)"
         R"("frame_count":0,"frames":[]})",
         false, 0},
    };
    for (const auto& c : cases) {
        const auto s = WsSessionSnapshot::read(QByteArray::fromStdString(c.json));
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->closedAtMs.has_value(), c.closed) << c.name;
        EXPECT_EQ(static_cast<size_t>(s->frames.size()), c.frames) << c.name;
    }
    const auto s = WsSessionSnapshot::read(QByteArray::fromStdString(withFrame(kGoodFrame)));
    EXPECT_EQ(s->frames.at(0).payloadText, QStringLiteral("hello"));
    EXPECT_EQ(s->frames.at(0).direction, WsDirection::clientToServer);
    EXPECT_EQ(s->frames.at(0).timestampMs, 1700000000123ULL);
}

TEST(WsSnapshotReading, PayloadTextsAreUnescaped) {
    const std::vector<std::pair<std::string, QString>> cases = {
        {R"("plain")", QStringLiteral("plain")},
        {R"("q\" b\\ s\/ \b\f\n\r\t")", QStringLiteral("q\" b\\ s/ \b\f\n\r\t")},
        {R"("nul \u0000 e\u00e9 \u20AC")", QString::fromUtf8("nul \0 e\xc3\xa9 \xe2\x82\xac", 13)},
        {R"("pair \ud83d\ude00")", QString::fromUtf8("pair \xf0\x9f\x98\x80")},
        {"\"raw \xc3\xa9 \xf0\x9f\x98\x80\"", QString::fromUtf8("raw \xc3\xa9 \xf0\x9f\x98\x80")},
        {R"("")", QString()},
    };
    for (const auto& [literal, expected] : cases) {
        const std::string frame = R"({"index":0,"direction":"client_to_server","opcode":"text","fin":true,)"
                                  R"("payload_text":)" +
                                  literal + R"(,"payload_bytes":5,"truncated":false,"timestamp_ms":1})";
        const auto s = WsSessionSnapshot::read(QByteArray::fromStdString(withFrame(frame)));
        ASSERT_TRUE(s.has_value()) << literal;
        EXPECT_EQ(s->frames.at(0).payloadText, expected) << literal;
    }
}

TEST(WsSnapshotReading, AReadAfterAnEarlierOneGivesTheNewTexts) {
    const auto first = WsSessionSnapshot::read(QByteArray::fromStdString(snapshotJson(
        {{0, true, "text", "kept"}, {1, true, "text", "changed"}, {2, true, "text", "dropped"}})));
    ASSERT_TRUE(first.has_value());
    // Same indexes with other texts, an index the earlier read lacks, and an escaped text.
    const auto second =
        WsSessionSnapshot::read(QByteArray::fromStdString(snapshotJson({{0, true, "text", "kept"},
                                                                        {1, true, "text", "changeD"},
                                                                        {3, true, "text", "new \"one\""},
                                                                        {4, true, "text", "dropped"}})),
                                first->frames);
    ASSERT_TRUE(second.has_value());
    QStringList texts;
    for (const auto& f : second->frames)
        texts << f.payloadText;
    EXPECT_EQ(texts, (QStringList{"kept", "changeD", "new \"one\"", "dropped"}));
}

TEST(WsSnapshotReading, OneBadValueFailsTheWholeReply) {
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string frame = kGoodFrame;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"opcode outside the seven", withFrame(replace(frame, "\"text\"", "\"TEXT\""))},
        {"direction unknown", withFrame(replace(frame, "client_to_server", "both"))},
        {"index missing", withFrame(replace(frame, "\"index\":0,", ""))},
        {"fin null", withFrame(replace(frame, "\"fin\":true", "\"fin\":null"))},
        {"fin as number", withFrame(replace(frame, "\"fin\":true", "\"fin\":1"))},
        {"payload_text as number", withFrame(replace(frame, "\"hello\"", "5"))},
        {"index not whole", withFrame(replace(frame, "\"index\":0", "\"index\":0.5"))},
        {"timestamp negative", withFrame(replace(frame, "1700000000123", "-1"))},
        {"timestamp beyond 64 bits", withFrame(replace(frame, "1700000000123", "18446744073709551616"))},
        {"payload_bytes beyond signed 64 bits",
         withFrame(replace(frame, "\"payload_bytes\":5", "\"payload_bytes\":9223372036854775808"))},
        {"connected_at_ms negative", R"({"entry_id":"e1","connected_at_ms":-5,"frame_count":0,"frames":[]})"},
        {"closed_at_ms text",
         R"({"entry_id":"e1","connected_at_ms":5,"closed_at_ms":"6","frame_count":0,"frames":[]})"},
        {"frames missing", R"({"entry_id":"e1","connected_at_ms":5,"frame_count":0})"},
        {"entry_id missing", R"({"connected_at_ms":5,"frame_count":0,"frames":[]})"},
        {"frame not an object", withFrame("3")},
        // Malformed JSON anywhere, also inside values the reader does not use.
        {"empty", ""},
        {"trailing text", withFrame(frame) + "x"},
        {"trailing comma in frames", withFrame(frame + ",")},
        {"trailing comma in a frame", withFrame(replace(frame, "}", ",}"))},
        {"unquoted key", withFrame(replace(frame, "\"fin\"", "fin"))},
        {"single quotes", withFrame(replace(frame, "\"hello\"", "'hello'"))},
        {"raw control character in a string", withFrame(replace(frame, "hello", "hel\nlo"))},
        {"unknown escape", withFrame(replace(frame, "hello", "hel\\qlo"))},
        {"lone low surrogate", withFrame(replace(frame, "hello", "\\udc00"))},
        {"high surrogate without its pair", withFrame(replace(frame, "hello", "\\ud83dx"))},
        {"short unicode escape", withFrame(replace(frame, "hello", "\\u12"))},
        {"invalid UTF-8", withFrame(replace(frame, "hello", "\xc3\x28"))},
        {"overlong UTF-8", withFrame(replace(frame, "hello", "\xc0\xaf"))},
        {"UTF-8 surrogate", withFrame(replace(frame, "hello", "\xed\xa0\x80"))},
        {"leading zero", withFrame(replace(frame, "\"index\":0", "\"index\":01"))},
        {"bare minus", withFrame(replace(frame, "\"index\":0", "\"index\":-"))},
        {"fraction without digits", withFrame(replace(frame, "\"index\":0", "\"index\":0."))},
        {"misspelt literal", withFrame(replace(frame, "true", "tru"))},
        {"unclosed string", R"({"entry_id":"e1)"},
        {"mismatched brackets in an ignored value",
         R"({"x":[1,{"a":2]},"entry_id":"e1","connected_at_ms":5,"frame_count":0,"frames":[]})"},
        {"comment", R"({"entry_id":"e1",/*c*/"connected_at_ms":5,"frame_count":0,"frames":[]})"},
        {"number beyond a double in an ignored value",
         R"({"x":1e400,"entry_id":"e1","connected_at_ms":5,"frame_count":0,"frames":[]})"},
        {"later frames not an array",
         R"({"entry_id":"e1","connected_at_ms":5,"frame_count":0,"frames":[],"frames":{}})"},
    };
    for (const auto& [name, json] : cases)
        EXPECT_FALSE(WsSessionSnapshot::read(QByteArray::fromStdString(json)).has_value()) << name;
}

TEST(WsFrameDerived, SizeTextColourAndControl) {
    const std::vector<std::pair<std::int64_t, const char*>> sizes = {
        {0, "0 B"},       {1, "1 B"},       {512, "512 B"},   {1023, "1023 B"},
        {1024, "1.0 KB"}, {1535, "1.5 KB"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}};
    for (const auto& [bytes, text] : sizes) {
        WsFrame f;
        f.payloadBytes = bytes;
        EXPECT_EQ(f.sizeText(), QString::fromUtf8(text)) << bytes;
    }
    WsFrame f;
    f.opcode = WsOpcode::binary;
    f.direction = WsDirection::serverToClient;
    EXPECT_EQ(f.displayColor(), QColor::fromRgbF(0.2f, 0.7f, 0.5f, 1.0f));
    f.direction = WsDirection::clientToServer;
    EXPECT_EQ(f.displayColor(), QColor::fromRgbF(0.4f, 0.2f, 0.9f, 1.0f));
    WsFrame pongUp, pongDown;
    pongUp.opcode = pongDown.opcode = WsOpcode::pong;
    pongDown.direction = WsDirection::serverToClient;
    EXPECT_EQ(pongUp.displayColor(), pongDown.displayColor());
    EXPECT_NE(pongUp.displayColor(), f.displayColor());

    for (auto [opcode, control] : std::vector<std::pair<WsOpcode, bool>>{{WsOpcode::continuation, false},
                                                                         {WsOpcode::text, false},
                                                                         {WsOpcode::binary, false},
                                                                         {WsOpcode::close, true},
                                                                         {WsOpcode::ping, true},
                                                                         {WsOpcode::pong, true},
                                                                         {WsOpcode::unknown, false}}) {
        WsFrame c;
        c.opcode = opcode;
        EXPECT_EQ(c.isControl(), control) << int(opcode);
    }
    WsFrame a, b;
    b.truncated = true;
    EXPECT_FALSE(a == b);
}
