// Content-coding decoders over zlib and brotli, streamed into a bounded output.
#include "codec/BodyDecoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ostrevo::codec {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// One zlib stream from `in`; `consumed` tells where it ended. Trailing bytes after the end are left to the
// caller.
DecodeStatus inflateStream(std::string_view in, int windowBits, std::size_t maxOutput, std::string& out,
                           std::size_t& consumed) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        return DecodeStatus::Corrupt;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // Bodies are far below 4 GiB (captured bodies are capped), but stay safe on the uInt boundary.
    std::size_t remaining = in.size();
    auto feed = [&] {
        const auto take = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
        zs.avail_in = take;
        remaining -= take;
    };
    feed();
    unsigned char buffer[kChunk];
    DecodeStatus status = DecodeStatus::Corrupt;
    for (;;) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - zs.avail_out;
        if (out.size() + produced > maxOutput) {
            status = DecodeStatus::TooLarge;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer), produced);
        if (rc == Z_STREAM_END) {
            status = DecodeStatus::Ok;
            break;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && produced == 0)) {
            if (zs.avail_in == 0 && remaining > 0) {
                feed();
                continue;
            }
            break; // truncated stream
        }
        if (rc != Z_OK) {
            break;
        }
        if (zs.avail_in == 0 && remaining > 0) {
            feed();
        }
    }
    consumed = in.size() - remaining - zs.avail_in;
    inflateEnd(&zs);
    return status;
}

std::string trimLower(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) {
        --e;
    }
    std::string r(s.substr(b, e - b));
    for (char& c : r) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

} // namespace

DecodeStatus gunzip(std::string_view in, std::string& out, std::size_t maxOutput) {
    out.clear();
    if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x1F ||
        static_cast<unsigned char>(in[1]) != 0x8B) {
        return DecodeStatus::Corrupt;
    }
    std::string_view rest = in;
    // Concatenated members form one body; bytes after the last member that are not a member are ignored.
    while (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0x1F &&
           static_cast<unsigned char>(rest[1]) == 0x8B) {
        std::size_t consumed = 0;
        const DecodeStatus status = inflateStream(rest, 16 + MAX_WBITS, maxOutput, out, consumed);
        if (status != DecodeStatus::Ok) {
            if (status == DecodeStatus::TooLarge || rest.data() != in.data()) {
                return status;
            }
            // Some servers write a wrong CRC or odd header flags: read the DEFLATE data between a plain
            // 10-byte header and the 8-byte trailer as a last resort.
            out.clear();
            if (in.size() < 19) {
                return DecodeStatus::Corrupt;
            }
            return inflateRaw(in.substr(10, in.size() - 18), out, maxOutput);
        }
        rest.remove_prefix(std::max<std::size_t>(consumed, 1));
    }
    return DecodeStatus::Ok;
}

DecodeStatus inflateRaw(std::string_view in, std::string& out, std::size_t maxOutput) {
    out.clear();
    if (in.empty()) {
        return DecodeStatus::Corrupt;
    }
    std::size_t consumed = 0;
    return inflateStream(in, -MAX_WBITS, maxOutput, out, consumed);
}

DecodeStatus inflateZlibOrRaw(std::string_view in, std::string& out, std::size_t maxOutput) {
    out.clear();
    if (in.empty()) {
        return DecodeStatus::Corrupt;
    }
    std::size_t consumed = 0;
    const DecodeStatus wrapped = inflateStream(in, MAX_WBITS, maxOutput, out, consumed);
    if (wrapped == DecodeStatus::Ok || wrapped == DecodeStatus::TooLarge) {
        return wrapped;
    }
    return inflateRaw(in, out, maxOutput);
}

DecodeStatus brotliDecode(std::string_view in, std::string& out, std::size_t maxOutput) {
    out.clear();
    if (in.empty()) {
        return DecodeStatus::Corrupt;
    }
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return DecodeStatus::Corrupt;
    }
    std::size_t availIn = in.size();
    const auto* nextIn = reinterpret_cast<const uint8_t*>(in.data());
    unsigned char buffer[kChunk];
    DecodeStatus status = DecodeStatus::Corrupt;
    for (;;) {
        std::size_t availOut = sizeof buffer;
        uint8_t* nextOut = buffer;
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        const std::size_t produced = sizeof buffer - availOut;
        if (out.size() + produced > maxOutput) {
            status = DecodeStatus::TooLarge;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer), produced);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            status = DecodeStatus::Ok;
            break;
        }
        if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            break; // error, or input ended before the stream did
        }
    }
    BrotliDecoderDestroyInstance(state);
    return status;
}

DecodeStatus decodeContentEncodingTo(std::string_view encoding, std::string_view body, std::string& out,
                                     std::size_t maxOutput, std::vector<std::string>* applied) {
    std::vector<std::string> codings;
    std::size_t start = 0;
    while (start <= encoding.size()) {
        std::size_t comma = encoding.find(',', start);
        if (comma == std::string_view::npos) {
            comma = encoding.size();
        }
        std::string token = trimLower(encoding.substr(start, comma - start));
        if (!token.empty()) {
            codings.push_back(std::move(token));
        }
        start = comma + 1;
    }
    std::string current(body);
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        const std::string& coding = *it;
        if (coding == "identity") {
            continue;
        }
        std::string next;
        DecodeStatus status;
        if (coding == "gzip" || coding == "x-gzip") {
            status = gunzip(current, next, maxOutput);
        } else if (coding == "deflate") {
            status = inflateZlibOrRaw(current, next, maxOutput);
        } else if (coding == "br") {
            status = brotliDecode(current, next, maxOutput);
        } else {
            status = DecodeStatus::Unsupported;
        }
        if (status != DecodeStatus::Ok) {
            out.clear();
            return status;
        }
        current = std::move(next);
        if (applied != nullptr) {
            applied->push_back(coding);
        }
    }
    out = std::move(current);
    return DecodeStatus::Ok;
}

std::optional<std::string> decodeContentEncoding(std::string_view encoding, std::string_view body,
                                                 std::size_t maxOutput) {
    std::string out;
    if (decodeContentEncodingTo(encoding, body, out, maxOutput) != DecodeStatus::Ok) {
        return std::nullopt;
    }
    return out;
}

} // namespace ostrevo::codec
