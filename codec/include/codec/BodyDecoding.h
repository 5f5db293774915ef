// The building blocks of body display decoding, shared by the engine and the application (std only, no Qt).
// Every function is pure: it answers nothing instead of failing and never throws.
#pragma once

#include "codec/BodyCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::codec {

// Decompressed output beyond this is treated as undecodable (a small hostile body cannot claim more memory).
inline constexpr std::size_t kMaxDecodedBodySize = 100u * 1024 * 1024;
// Length-delimited payloads deeper than this are shown as strings or bytes, never parsed as messages.
inline constexpr int kMaxProtobufDepth = 64;
// gRPC renderings are cut here and get "…" appended.
inline constexpr std::size_t kMaxGrpcTextSize = 256u * 1024;

// ---- Transfer coding -------------------------------------------------------------------------------------

// A size line of 1 to 8 hex digits followed by CR LF within the first 10 bytes (bodies of 11 bytes or more).
bool looksChunked(std::string_view body);
// Forgiving decoder for bodies declared chunked: chunk extensions are skipped, a malformed line or a cut last
// chunk ends the decoding and the chunks before it are kept. nullopt when nothing was decoded.
std::optional<std::string> decodeChunkedBody(std::string_view body);

// ---- Content coding --------------------------------------------------------------------------------------

enum class DecodeStatus { Ok, Unsupported, Corrupt, TooLarge };

// gzip (members read in sequence), zlib-wrapped DEFLATE, raw DEFLATE and brotli, bounded by maxOutput.
DecodeStatus gunzip(std::string_view in, std::string& out, std::size_t maxOutput = kMaxDecodedBodySize);
DecodeStatus inflateZlibOrRaw(std::string_view in, std::string& out,
                              std::size_t maxOutput = kMaxDecodedBodySize);
DecodeStatus inflateRaw(std::string_view in, std::string& out, std::size_t maxOutput = kMaxDecodedBodySize);
DecodeStatus brotliDecode(std::string_view in, std::string& out, std::size_t maxOutput = kMaxDecodedBodySize);
// Content-Encoding value undone right to left; `applied` receives the codings undone, in the order undone.
DecodeStatus decodeContentEncodingTo(std::string_view encoding, std::string_view body, std::string& out,
                                     std::size_t maxOutput = kMaxDecodedBodySize,
                                     std::vector<std::string>* applied = nullptr);

// ---- Text ------------------------------------------------------------------------------------------------

enum class TextEncoding { Utf8, Latin1, Ascii, Windows1252, ShiftJis, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The IANA-style name shown in labels ("utf-8", "iso-8859-1", "shift_jis", ...).
std::string_view encodingName(TextEncoding encoding);
// The charset parameter of a (lower-cased) content type; UTF-8 when absent or unknown.
TextEncoding charsetFromContentType(std::string_view contentType);
// Bytes to UTF-8 in the given encoding; nullopt when the bytes are not valid in it. A leading byte-order mark
// of the encoding itself is dropped.
std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding);

// Share of plain characters (user-perceived) below 70 %. Plain are whitespace, line breaks and
// U+0020..U+007E; with anyScript, every character that is not a control character also counts, so prose in
// any script passes.
bool looksBinaryText(std::string_view utf8, bool anyScript);

struct DecodedText {
    std::string text; // UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
};
// Byte-order mark first, then the declared encoding, then a fixed list of guesses; nullopt when every reading
// looks binary.
std::optional<DecodedText> decodeBodyText(std::string_view bytes, TextEncoding declared);

// A JSON object or array (surrounding whitespace allowed).
bool looksLikeJSONText(std::string_view utf8);
// Parsed and written again indented with sorted keys; nullopt unless the text is a JSON object or array.
std::optional<std::string> prettyPrintedJson(std::string_view utf8);

// ---- Binary summaries ------------------------------------------------------------------------------------

std::optional<std::pair<std::uint64_t, std::size_t>> readProtobufVarint(std::string_view bytes,
                                                                        std::size_t offset);
// More than 75 % of the scalars are printable (tab, LF, CR and any non-control character).
bool isMostlyPrintableScalars(std::string_view utf8);
// Schema-less protobuf wire dump; nullopt unless the whole input is a sequence of well-formed fields.
std::optional<std::string> dumpProtobufWireFormat(std::string_view bytes, int depth = 0);
bool looksLikeFlatBuffers(std::string_view bytes);
std::string describeFlatBuffers(std::string_view bytes, std::string_view label, std::string_view sizeText);
// Classic 16-bytes-a-line dump: offset, hex column, printable ASCII column.
std::string hexDump(std::string_view bytes);

// ---- Base64 ----------------------------------------------------------------------------------------------

// Standard alphabet. Characters outside the alphabet are skipped; "=" padding may close each 4-character
// group, so concatenated padded segments decode too. nullopt on a dangling character or misplaced padding.
std::optional<std::string> decodeBase64(std::string_view text);

// ---- The formatter ---------------------------------------------------------------------------------------

struct FormattedText {
    std::string text;
    bool isJson = false;
    bool isBinary = false;
    std::string label; // short name of the decoding chain ("gzip · JSON", "Text (utf-8)", "Binary")
};

// Body bytes, headers (looked up case-insensitively) and an optional status code to the display text.
FormattedText formatBody(std::string_view body, const HeaderList& headers, std::optional<int> statusCode);

// The text ending in "…" when it is longer than maxBytes, cut on a UTF-8 character boundary.
std::string truncateUtf8(std::string text, std::size_t maxBytes);

} // namespace ostrevo::codec
