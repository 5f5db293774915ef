// Small compressed fixtures made on the fly, so no binary files need checking in.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace fixtures {

enum class Wrap { Gzip, Zlib, Raw };

inline std::string deflateWith(std::string_view data, Wrap wrap, gz_header* header = nullptr) {
    z_stream zs{};
    const int bits = wrap == Wrap::Gzip ? 16 + MAX_WBITS : wrap == Wrap::Zlib ? MAX_WBITS : -MAX_WBITS;
    if (deflateInit2(&zs, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    if (header != nullptr) {
        deflateSetHeader(&zs, header);
    }
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string gzip(std::string_view data) {
    return deflateWith(data, Wrap::Gzip);
}
inline std::string zlibWrapped(std::string_view data) {
    return deflateWith(data, Wrap::Zlib);
}
inline std::string rawDeflate(std::string_view data) {
    return deflateWith(data, Wrap::Raw);
}

inline std::string brotli(std::string_view data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli");
    }
    out.resize(size);
    return out;
}

// Bytes from a list of values, so fixtures can hold NULs and high bytes.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

} // namespace fixtures
