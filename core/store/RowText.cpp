#include "store/RowText.h"

#include <array>
#include <cstring>
#include <optional>

namespace ostrevo::core {

namespace {

// The position just past the string that opens at i (a quote), or nullopt when it does not close.
std::optional<std::size_t> stringEnd(std::string_view json, std::size_t i) {
    for (++i; i < json.size(); ++i) {
        const char* quote = static_cast<const char*>(std::memchr(json.data() + i, '"', json.size() - i));
        if (!quote)
            return std::nullopt;
        i = static_cast<std::size_t>(quote - json.data());
        std::size_t slashes = 0;
        while (slashes < i && json[i - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return i + 1;
    }
    return std::nullopt;
}

class Writer {
public:
    explicit Writer(char* out) : out_(out) {}
    void put(std::string_view text) {
        if (out_)
            std::memcpy(out_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    std::size_t size() const { return size_; }

private:
    char* out_;
    std::size_t size_ = 0;
};

// The members of the headers object opening at i (past its '{') that a row keeps; the position past its '}'.
std::optional<std::size_t> writeHeaders(std::string_view json, std::size_t i, bool response, Writer& out) {
    bool first = true;
    while (i < json.size() && json[i] != '}') {
        if (json[i] != '"')
            return std::nullopt;
        const auto nameEnd = stringEnd(json, i);
        if (!nameEnd || *nameEnd >= json.size() || json[*nameEnd] != ':' || *nameEnd + 1 >= json.size() ||
            json[*nameEnd + 1] != '"')
            return std::nullopt;
        const auto valueEnd = stringEnd(json, *nameEnd + 1);
        if (!valueEnd || *valueEnd >= json.size())
            return std::nullopt;
        if (rowKeepsHeader(json.substr(i + 1, *nameEnd - i - 2), response)) {
            if (!first)
                out.put(",");
            first = false;
            out.put(json.substr(i, *valueEnd - i));
        }
        i = *valueEnd;
        if (json[i] == ',')
            ++i;
    }
    if (i >= json.size())
        return std::nullopt;
    out.put("}");
    return i + 1;
}

// The first place of key in json from from on, or npos.
std::size_t find(std::string_view json, std::string_view key, std::size_t from) {
    if (from >= json.size())
        return std::string_view::npos;
    const void* at = ::memmem(json.data() + from, json.size() - from, key.data(), key.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - json.data()) : std::string_view::npos;
}

bool writeRow(std::string_view json, Writer& out) {
    // Inside a JSON string a quote is always escaped, so these only ever stand for the keys themselves: the
    // headers of the request, then of the response, and the response.
    constexpr std::string_view kHeaders = ",\"headers\":{";
    const std::size_t responseAt = find(json, ",\"response\":{", 0);
    std::size_t copied = 0; // text before this is written
    for (int side = 0; side < 2; ++side) {
        const std::size_t at = find(json, kHeaders, copied);
        if (at == std::string_view::npos)
            break;
        const std::size_t members = at + kHeaders.size();
        out.put(json.substr(copied, members - copied));
        const bool response = responseAt != std::string_view::npos && at > responseAt;
        const auto after = writeHeaders(json, members, response, out);
        if (!after)
            return false;
        copied = *after;
    }
    out.put(json.substr(copied));
    return true;
}

} // namespace

bool rowKeepsHeader(std::string_view name, bool response) {
    std::array<char, 64> buffer{};
    const bool fits = name.size() <= buffer.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\\' || c >= 0x80)
            return true;
        if (fits)
            buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (!fits)
        return !response; // longer than any name kept, but a request's GraphQL marker may be long
    const std::string_view lower(buffer.data(), name.size());
    if (response)
        return lower == "content-type";
    static constexpr std::array<std::string_view, 6> kept{"content-type", "accept",   "user-agent",
                                                          "x-app-name",   "app-name", "x-client-name"};
    for (const std::string_view k : kept)
        if (lower == k)
            return true;
    return lower.find("graphql") != std::string_view::npos || lower.starts_with("x-apollo-");
}

std::size_t writeRowText(std::string_view json, char* out) {
    Writer writer(out);
    if (writeRow(json, writer))
        return writer.size();
    Writer whole(out);
    whole.put(json);
    return whole.size();
}

} // namespace ostrevo::core
