// The frame record as the application reads it, from raw wire bytes: parsing across any split, payload text,
// streams that cannot be framed, and the bounds on what one connection keeps.
#include "base/Limits.h"
#include "ws/ConnectionRecord.h"
#include "ws/FrameRecorder.h"
#include "ws/SnapshotJson.h"

#include "SnapshotValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace ostrevo::core;
using nlohmann::json;

namespace {

// One frame on the wire; a mask key makes it a client frame.
std::string frame(std::uint8_t opcode, std::string_view payload, bool fin = true, const char* mask = nullptr,
                  std::uint8_t rsv = 0) {
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | rsv | opcode);
    const std::uint8_t maskBit = mask ? 0x80 : 0;
    if (payload.size() < 126) {
        out += static_cast<char>(maskBit | payload.size());
    } else if (payload.size() <= 0xFFFF) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((std::uint64_t(payload.size()) >> (8 * i)) & 0xFF);
    }
    if (!mask) {
        out.append(payload);
        return out;
    }
    out.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out += static_cast<char>(payload[i] ^ mask[i & 3]);
    return out;
}

const char* kMask = "\x37\xfa\x21\x3d";

// Both directions of one connection, sharing their text blocks as the relay's do.
struct Wire {
    explicit Wire(std::size_t framesKept = limits::kWebSocketFramesKept) : framesKept(framesKept) {}

    std::size_t framesKept;
    std::shared_ptr<ws::ConnectionRecord> record =
        std::make_shared<ws::ConnectionRecord>(1000, framesKept, limits::kWebSocketTextBudget);
    std::shared_ptr<ws::TextBlockPool> blocks = std::make_shared<ws::TextBlockPool>();
    ws::FrameRecorder up{record, ws::Direction::clientToServer, blocks};
    ws::FrameRecorder down{record, ws::Direction::serverToClient, blocks};

    bool client(std::string_view bytes) {
        return up.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    bool server(std::string_view bytes) {
        return down.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    json snapshot() const { return json::parse(ws::serializeSnapshot("e7", record->copy())); }
};

// The fields a test compares, timestamps aside.
std::string describe(const json& f) {
    return f["direction"].get<std::string>().substr(0, 1) + " " + f["opcode"].get<std::string>() +
           (f["fin"].get<bool>() ? "" : " fin=false") + " [" + f["payload_text"].get<std::string>() + "] " +
           std::to_string(f["payload_bytes"].get<std::int64_t>()) +
           (f["truncated"].get<bool>() ? " truncated" : "");
}

std::vector<std::string> describeAll(const json& snapshot) {
    std::vector<std::string> out;
    for (const auto& f : snapshot["frames"])
        out.push_back(describe(f));
    return out;
}

} // namespace

TEST(FrameCapture, EachOpcodeIsNamedAndRenderedWithTheClientsMaskRemoved) {
    struct Case {
        std::string wire;
        bool fromClient;
        std::string expected;
    };
    const std::string invalidUtf8 = "ok\xff\xfe";
    const std::vector<Case> cases = {
        {frame(1, "hello", true, kMask), true, "c text [hello] 5"},
        {frame(1, "h\xc3\xa9llo"), false, "s text [h\xc3\xa9llo] 6"},
        {frame(1, invalidUtf8, true, kMask), true, "c text [ok\xef\xbf\xbd\xef\xbf\xbd] 4"},
        {frame(2, "plain words", true, kMask), true, "c binary [plain words] 11"},
        {frame(2, std::string("\x00\xff\x10", 3)), false, "s binary [00 ff 10] 3"},
        {frame(9, "p1", true, kMask), true, "c ping [p1] 2"},
        {frame(10, std::string("\x80\x81", 2)), false, "s pong [80 81] 2"},
        {frame(10, ""), false, "s pong [] 0"},
        {frame(8, std::string("\x03\xe8", 2) + "bye", true, kMask), true, "c close [1000 bye] 5"},
        {frame(8, std::string("\x03\xe9", 2)), false, "s close [1001] 2"},
        {frame(8, ""), false, "s close [] 0"},
        {frame(3, "x"), false, "s unknown [x] 1"},
        {frame(0, "tail", true, kMask), true, "c continuation [tail] 4"},
        // A server that compresses anyway: the bytes are not text.
        {frame(1, std::string("\xf2\x48\xcd", 3), true, nullptr, 0x40), false, "s text [f2 48 cd] 3"},
    };
    for (const auto& c : cases) {
        Wire wire;
        c.fromClient ? wire.client(c.wire) : wire.server(c.wire);
        const auto frames = describeAll(wire.snapshot());
        ASSERT_EQ(frames.size(), 1u) << c.expected;
        EXPECT_EQ(frames[0], c.expected);
    }
}

TEST(FrameCapture, FragmentsAreFramesOfTheirOwnWithControlFramesBetween) {
    Wire wire;
    wire.client(frame(1, "Hel", false, kMask) + frame(9, "", true, kMask) + frame(0, "lo", true, kMask));
    wire.server(frame(10, ""));
    const auto snapshot = wire.snapshot();
    EXPECT_EQ(describeAll(snapshot), (std::vector<std::string>{"c text fin=false [Hel] 3", "c ping [] 0",
                                                               "c continuation [lo] 2", "s pong [] 0"}));
    for (std::size_t i = 0; i < snapshot["frames"].size(); ++i)
        EXPECT_EQ(snapshot["frames"][i]["index"], i);
    EXPECT_EQ(snapshot["frame_count"], 4);
}

TEST(FrameCapture, LengthsOfEveryWidthAndLongPayloadsAreCutTo64KiB) {
    struct Case {
        std::size_t size;
        char fill;
        bool truncated;
    };
    for (const Case& c : std::vector<Case>{{125, 'a', false},
                                           {126, 'b', false},
                                           {65535, 'c', false},
                                           {65536, 'd', false},
                                           {65537, 'e', true},
                                           {102400, 'f', true}}) {
        Wire wire;
        wire.client(frame(1, std::string(c.size, c.fill), true, kMask));
        const auto f = wire.snapshot()["frames"].at(0);
        EXPECT_EQ(f["payload_bytes"], c.size);
        EXPECT_EQ(f["truncated"], c.truncated) << c.size;
        EXPECT_EQ(f["payload_text"], std::string(std::min<std::size_t>(c.size, 65536), c.fill));
    }
    // A binary payload that is not text becomes hex pairs of the kept bytes only.
    Wire wire;
    wire.server(frame(2, std::string(102400, '\xff')));
    const auto f = wire.snapshot()["frames"].at(0);
    EXPECT_EQ(f["payload_bytes"], 102400);
    EXPECT_TRUE(f["truncated"].get<bool>());
    EXPECT_EQ(f["payload_text"].get<std::string>().size(), 65536u * 3 - 1);
}

TEST(FrameCapture, TextCutInsideACharacterEndsBeforeIt) {
    // 65,535 ASCII bytes, then a 3-byte character straddling the 64 KiB cut.
    std::string payload(65535, 'a');
    payload += "\xe2\x82\xac";
    for (std::uint8_t opcode : {1, 2}) {
        Wire wire;
        wire.server(frame(opcode, payload));
        const auto f = wire.snapshot()["frames"].at(0);
        EXPECT_EQ(f["payload_text"], std::string(65535, 'a')) << int(opcode);
        EXPECT_TRUE(f["truncated"].get<bool>());
    }
}

TEST(FrameCapture, OneByteAtATimeGivesTheSameRecordAsOnePiece) {
    const std::string clientBytes = frame(1, "Hel", false, kMask) + frame(9, "ping!", true, kMask) +
                                    frame(0, std::string(300, 'x'), true, kMask) +
                                    frame(2, std::string(70000, '\x01'), true, kMask) +
                                    frame(8, std::string("\x03\xe8", 2) + "bye", true, kMask);
    const std::string serverBytes = frame(1, "\xe2\x82\xac euro") + frame(10, "ping!") + frame(8, "\x03\xe8");
    Wire whole;
    whole.client(clientBytes);
    whole.server(serverBytes);
    Wire bytewise;
    for (char c : clientBytes)
        bytewise.client(std::string_view(&c, 1));
    for (char c : serverBytes)
        bytewise.server(std::string_view(&c, 1));
    EXPECT_EQ(describeAll(bytewise.snapshot()), describeAll(whole.snapshot()));
    EXPECT_EQ(whole.snapshot()["frames"].size(), 8u);
}

TEST(FrameCapture, AStreamThatCannotBeFramedRecordsOneUnknownFrameAndStops) {
    std::string hugeLength = "\x82\x7f";
    hugeLength += std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8); // most significant bit set
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"length with its top bit set", hugeLength},
        {"control frame over 125 bytes", frame(9, std::string(126, 'p'))},
        {"fragmented control frame", frame(8, "\x03\xe8", false)},
        {"garbage", "\xff\xff garbage that is not a frame at all"},
    };
    for (const auto& [name, bytes] : cases) {
        Wire wire;
        wire.server(frame(1, "before"));
        wire.server(bytes);
        wire.server(frame(1, "after") + frame(1, "after again"));
        const auto frames = describeAll(wire.snapshot());
        ASSERT_EQ(frames.size(), 2u) << name;
        EXPECT_EQ(frames[0], "s text [before] 6") << name;
        EXPECT_EQ(frames[1], "s unknown [] 0") << name;
    }
}

TEST(FrameCapture, AHugeDeclaredLengthKeepsNoMoreThanTheCut) {
    // 2^63 - 1 bytes announced: the frame never completes and nothing of its size is reserved.
    std::string head = "\x82\x7f";
    head += std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
    Wire wire;
    wire.server(head);
    const std::string chunk(1 << 20, 'z');
    for (int i = 0; i < 8; ++i)
        wire.server(chunk);
    const auto snapshot = wire.snapshot();
    EXPECT_TRUE(snapshot["frames"].empty());
    EXPECT_EQ(snapshot["frame_count"], 0);
}

TEST(FrameCapture, TheCloseHandshakeCompletesWhenACloseHasGoneBothWays) {
    Wire wire;
    EXPECT_FALSE(wire.client(frame(1, "hi", true, kMask)));
    EXPECT_FALSE(wire.client(frame(8, "\x03\xe8", true, kMask)));
    EXPECT_FALSE(wire.server(frame(1, "late")));
    EXPECT_TRUE(wire.server(frame(8, "\x03\xe8")));
}

TEST(FrameCapture, TheNewestFramesAreKeptAndTheCountCoversAll) {
    Wire wire;
    for (int i = 0; i < 10000; ++i)
        wire.client(frame(1, std::to_string(i), true, kMask));
    auto snapshot = wire.snapshot();
    EXPECT_EQ(snapshot["frame_count"], 10000);
    ASSERT_EQ(snapshot["frames"].size(), limits::kWebSocketFramesKept);
    EXPECT_EQ(snapshot["frames"].front()["index"], 5000);
    EXPECT_EQ(snapshot["frames"].front()["payload_text"], "5000");
    EXPECT_EQ(snapshot["frames"].back()["index"], 9999);

    // 200 frames of 60 KiB: well past the text budget, so the oldest go.
    Wire big;
    for (int i = 0; i < 200; ++i)
        big.server(frame(1, std::string(60 * 1024, static_cast<char>('a' + i % 26))));
    snapshot = big.snapshot();
    EXPECT_EQ(snapshot["frame_count"], 200);
    std::size_t kept = 0;
    for (const auto& f : snapshot["frames"])
        kept += f["payload_text"].get<std::string>().size();
    EXPECT_LE(kept, limits::kWebSocketTextBudget);
    EXPECT_GT(kept, limits::kWebSocketTextBudget - 60 * 1024);
    EXPECT_EQ(snapshot["frames"].back()["index"], 199);
}

TEST(FrameCapture, TextsStayIntactWhileLaterFramesArriveAndOldOnesGo) {
    Wire wire;
    // Sizes from one byte up past the largest shared storage, both directions interleaved; binary that is not
    // text becomes hex three times its size.
    std::vector<std::string> expected;
    for (std::size_t size : {1, 2, 100, 1000, 4000, 4096, 5000, 30000, 65536, 70000}) {
        const std::string text(size, static_cast<char>('a' + expected.size() % 26));
        wire.client(frame(1, text, true, kMask));
        expected.push_back(text.substr(0, limits::kWebSocketPayloadText));
        wire.server(frame(2, std::string(std::min<std::size_t>(size, 300), '\xff')));
        expected.push_back("ff");
        for (std::size_t i = 1; i < std::min<std::size_t>(size, 300); ++i)
            expected.back() += " ff";
    }
    const auto early = wire.record->copy();
    // Enough frames to push every earlier one out of the record.
    for (int i = 0; i < 6000; ++i)
        wire.server(frame(1, "later " + std::to_string(i)));

    auto readBack = [](const ws::RecordCopy& copy) {
        std::vector<std::string> texts;
        const json snapshot = json::parse(ws::serializeSnapshot("e7", copy));
        for (const auto& f : snapshot["frames"])
            texts.push_back(f["payload_text"].get<std::string>());
        return texts;
    };
    EXPECT_EQ(readBack(early), expected);
    const auto late = readBack(wire.record->copy());
    ASSERT_EQ(late.size(), limits::kWebSocketFramesKept);
    EXPECT_EQ(late.front(), "later 1000");
    EXPECT_EQ(late.back(), "later 5999");
}

TEST(FrameCapture, EverySnapshotPassesTheApplicationsStrictReading) {
    Wire wire;
    wire.client(frame(1, std::string("nul\0in text", 11), true, kMask));
    wire.client(frame(1, "quotes \" and \\ backslash", true, kMask));
    wire.client(frame(1, "controls \x01\x08\x0c\x1f\x7f\n\r\t", true, kMask));
    wire.server(frame(1, "invalid \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 end"));
    wire.server(frame(2, std::string("\x00\x01\"\\", 4)));
    wire.server(frame(8, std::string("\x03\xe8", 2) + "re\xffson\x00", true));
    wire.server(frame(9, "\xe2\x28\xa1"));
    std::string text = ws::serializeSnapshot("e7", wire.record->copy());
    EXPECT_EQ(ostrevo::test::validateWsSnapshot(text), "");
    const auto snapshot = json::parse(text);
    EXPECT_EQ(snapshot["frames"][0]["payload_text"], std::string("nul\0in text", 11));
    EXPECT_EQ(snapshot["frames"][1]["payload_text"], "quotes \" and \\ backslash");
    EXPECT_EQ(snapshot["frames"][4]["payload_text"], std::string("\x00\x01\"\\", 4));
    EXPECT_EQ(snapshot["frames"][6]["payload_text"], "e2 28 a1");
    EXPECT_FALSE(snapshot.contains("closed_at_ms"));

    wire.record->markClosed(2534);
    wire.record->markClosed(9999); // the first close stands
    text = ws::serializeSnapshot("e7", wire.record->copy());
    EXPECT_EQ(ostrevo::test::validateWsSnapshot(text), "");
    EXPECT_EQ(json::parse(text)["closed_at_ms"], 2534);
    EXPECT_EQ(json::parse(text)["connected_at_ms"], 1000);
}

// The frames one read completes go into the record together: whatever the reads' sizes, the record is the one
// frame-by-frame reading gives, in order, within both bounds, and the close handshake is seen in the read
// that completes it.
TEST(FrameCapture, FramesOfOneReadAreRecordedTogetherAsFrameByFrame) {
    std::vector<std::string> frames;
    for (int i = 0; i < 7000; ++i) // more than the record keeps, in one read
        frames.push_back(frame(i % 3 ? 1 : 2, "m" + std::to_string(i), true, kMask));
    for (int i = 0; i < 150; ++i) // past the text budget, in one read
        frames.push_back(frame(1, std::string(60 * 1024, static_cast<char>('a' + i % 26)), true, kMask));
    frames.push_back(frame(2, "\xff\xfe", true, kMask));
    frames.push_back(frame(9, "", true, kMask));
    std::string wire;
    for (const auto& f : frames)
        wire += f;

    Wire oneByOne;
    for (const auto& f : frames)
        oneByOne.client(f);
    const auto expected = oneByOne.snapshot();
    ASSERT_EQ(expected["frame_count"], static_cast<std::int64_t>(frames.size()));
    std::vector<std::int64_t> expectedIndexes;
    for (const auto& f : expected["frames"])
        expectedIndexes.push_back(f["index"].get<std::int64_t>());

    for (std::size_t piece : {wire.size(), std::size_t{4093}, std::size_t{65536}, std::size_t{1 << 20}}) {
        SCOPED_TRACE("reads of " + std::to_string(piece) + " bytes");
        Wire batched;
        for (std::size_t at = 0; at < wire.size(); at += piece)
            batched.client(std::string_view(wire).substr(at, piece));
        const auto snapshot = batched.snapshot();
        EXPECT_EQ(snapshot["frame_count"], expected["frame_count"]);
        EXPECT_EQ(describeAll(snapshot), describeAll(expected));
        std::vector<std::int64_t> indexes;
        for (const auto& f : snapshot["frames"])
            indexes.push_back(f["index"].get<std::int64_t>());
        EXPECT_EQ(indexes, expectedIndexes);
    }

    // Many small frames both ways, each direction in one read: every one kept, each direction in its order.
    Wire small;
    std::string up, down;
    for (int i = 0; i < 300; ++i) {
        up += frame(1, "u" + std::to_string(i), true, kMask);
        down += frame(1, "d" + std::to_string(i));
    }
    small.client(up);
    small.server(down);
    const auto both = small.snapshot();
    ASSERT_EQ(both["frames"].size(), 600u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(both["frames"][i]["payload_text"], "u" + std::to_string(i));
        EXPECT_EQ(both["frames"][300 + i]["payload_text"], "d" + std::to_string(i));
        EXPECT_EQ(both["frames"][300 + i]["index"], 300 + i);
    }

    // A close answered in a read that carries frames after it still completes the handshake there.
    Wire closing;
    EXPECT_FALSE(closing.client(frame(8, "\x03\xe8", true, kMask)));
    EXPECT_TRUE(closing.server(frame(1, "last") + frame(8, "\x03\xe8") + frame(1, "after")));
    EXPECT_EQ(closing.snapshot()["frames"].size(), 4u);
}

// Once the record keeps its most frames, the memory of texts that dropped out is filled again: no text still
// kept, nor any held copy of the record, may be overwritten, whatever the texts' sizes.
TEST(FrameCapture, TextsReadBackWholeWhileTheMemoryOfDroppedOnesIsFilledAgain) {
    struct Case {
        const char* name;
        std::size_t smallest;
        std::size_t largest;
    };
    const Case cases[] = {
        {"many texts to a block", 1, 300},
        {"a few texts to a block", 9000, 32 * 1024},
        {"texts with storage of their own among them", 20000, 40000},
    };
    constexpr std::size_t kKept = 64;
    // A text nothing else has, so one written over another's memory shows.
    const auto textOf = [](std::size_t n, const Case& c) {
        const std::size_t size = c.smallest + (n * 7919) % (c.largest - c.smallest + 1);
        std::string text = "#" + std::to_string(n) + ":";
        while (text.size() < size)
            text += static_cast<char>('a' + (n + text.size()) % 26);
        return text;
    };
    const auto texts = [](const ws::RecordCopy& copy) {
        std::vector<std::string> out;
        const json snapshot = json::parse(ws::serializeSnapshot("e7", copy));
        for (const auto& f : snapshot["frames"])
            out.push_back(f["payload_text"].get<std::string>());
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire(kKept);
        std::vector<std::string> sent;
        // Copies held while later frames arrive, as a snapshot being written holds one, with what each
        // must read.
        std::vector<std::pair<ws::RecordCopy, std::vector<std::string>>> held;
        for (std::size_t n = 0; n < 40 * kKept; ++n) {
            sent.push_back(textOf(n, c));
            n % 3 ? wire.server(frame(1, sent.back())) : wire.client(frame(1, sent.back(), true, kMask));
            if (n % 100 == 37)
                held.emplace_back(
                    wire.record->copy(),
                    std::vector<std::string>(sent.end() - std::min(sent.size(), kKept), sent.end()));
            if (held.size() > 3)
                held.erase(held.begin());
        }
        for (const auto& [copy, expected] : held)
            EXPECT_EQ(texts(copy), expected);
        EXPECT_EQ(texts(wire.record->copy()), std::vector<std::string>(sent.end() - kKept, sent.end()));
    }
}
