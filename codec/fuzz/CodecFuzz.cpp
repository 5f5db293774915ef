// libFuzzer entry over every body decoder: whatever the bytes, decoding must end, stay within its limits and
// never touch memory it does not own.
#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

const char* const kContentTypes[] = {
    "",
    "application/json",
    "text/plain; charset=iso-8859-1",
    "text/html; charset=shift_jis",
    "text/plain; charset=utf-16",
    "application/x-protobuf",
    "application/grpc",
    "application/grpc-web-text",
    "image/png",
    "application/octet-stream",
};
const char* const kEncodings[] = {"", "gzip", "deflate", "br", "gzip, br", "identity", "compress"};
const char* const kTransfers[] = {"", "chunked"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrevo::codec;
    if (size == 0) {
        return 0;
    }
    // The first byte picks the headers; the rest is the body.
    const std::uint8_t selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* type = kContentTypes[selector % std::size(kContentTypes)];
    const char* encoding = kEncodings[(selector / 10) % std::size(kEncodings)];
    const char* transfer = kTransfers[(selector / 70) % std::size(kTransfers)];

    const HeaderList headers = {
        {"Content-Type", type}, {"Content-Encoding", encoding}, {"Transfer-Encoding", transfer}};
    const FormattedText formatted = formatBody(body, headers, selector % 3 == 0 ? std::optional<int>() : 200);
    if (formatted.isJson && formatted.isBinary) {
        __builtin_trap();
    }
    decodeResponseBody(selector % 2 ? 200 : 304, headers, body);

    if (auto grpc = decodeGrpc(type, body); grpc && grpc->size() > kMaxGrpcTextSize + 3) {
        __builtin_trap();
    }
    decodeGrpc("application/grpc-web-text", body);

    std::string out;
    const std::size_t limit = 1024 * 1024;
    for (const char* coding : kEncodings) {
        if (decodeContentEncodingTo(coding, body, out, limit) == DecodeStatus::Ok && out.size() > limit) {
            __builtin_trap();
        }
    }
    dechunk(body);
    decodeChunkedBody(body);
    dumpProtobufWireFormat(body, 0);
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Latin1, TextEncoding::Ascii,
                           TextEncoding::Windows1252, TextEncoding::ShiftJis, TextEncoding::Utf16LE,
                           TextEncoding::Utf16BE, TextEncoding::Utf32LE, TextEncoding::Utf32BE}) {
        if (auto text = decodeBodyText(body, e)) {
            looksLikeJSONText(text->text);
        }
    }
    decodeBase64(body);
    if (looksLikeFlatBuffers(body)) {
        describeFlatBuffers(body, "FlatBuffers binary", "n bytes");
    }
    return 0;
}
