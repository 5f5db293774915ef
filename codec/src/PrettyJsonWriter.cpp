#include "PrettyJsonWriter.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace ostrevo::codec {
namespace {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void value(simdjson::dom::element e, std::size_t indent) {
        using T = simdjson::dom::element_type;
        switch (e.type()) {
        case T::OBJECT:
            object(e.get_object().value_unsafe(), indent);
            break;
        case T::ARRAY:
            array(e.get_array().value_unsafe(), indent);
            break;
        case T::STRING:
            quoted(e.get_string().value_unsafe());
            break;
        case T::INT64:
            integer(e.get_int64().value_unsafe());
            break;
        case T::UINT64:
            integer(e.get_uint64().value_unsafe());
            break;
        case T::DOUBLE: {
            // The general writer's own shortest round-trip form ("1.0", "1e+100", "-0.0").
            std::array<char, 64> buffer{};
            const double x = e.get_double().value_unsafe();
            if (!std::isfinite(x)) {
                out_ += "null";
                break;
            }
            char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
            out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
            break;
        }
        case T::BOOL:
            out_ += e.get_bool().value_unsafe() ? "true" : "false";
            break;
        case T::NULL_VALUE:
            out_ += "null";
            break;
        }
    }

private:
    struct Field {
        std::string_view key;
        simdjson::dom::element value;
        std::size_t order;
    };

    void spaces(std::size_t n) { out_.append(n, ' '); }

    void object(simdjson::dom::object o, std::size_t indent) {
        if (o.size() == 0) {
            out_ += "{}";
            return;
        }
        // One scratch list per depth, reused by every object at that depth.
        const std::size_t depth = indent / 2;
        if (scratch_.size() <= depth) {
            scratch_.resize(depth + 1);
        }
        std::vector<Field> fields = std::move(scratch_[depth]);
        fields.clear();
        std::size_t order = 0;
        for (auto field : o) {
            fields.push_back({field.key, field.value, order++});
        }
        // Sorted by key; among equal keys the later one wins, as a map assigned in document order keeps it.
        std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
            return a.key != b.key ? a.key < b.key : a.order < b.order;
        });
        out_ += "{\n";
        bool first = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i + 1 < fields.size() && fields[i + 1].key == fields[i].key) {
                continue;
            }
            if (!first) {
                out_ += ",\n";
            }
            first = false;
            spaces(indent + 2);
            quoted(fields[i].key);
            out_ += ": ";
            value(fields[i].value, indent + 2);
        }
        out_ += '\n';
        spaces(indent);
        out_ += '}';
        scratch_[depth] = std::move(fields);
    }

    void array(simdjson::dom::array a, std::size_t indent) {
        auto it = a.begin();
        if (it == a.end()) {
            out_ += "[]";
            return;
        }
        out_ += "[\n";
        bool first = true;
        for (; it != a.end(); ++it) {
            if (!first) {
                out_ += ",\n";
            }
            first = false;
            spaces(indent + 2);
            value(*it, indent + 2);
        }
        out_ += '\n';
        spaces(indent);
        out_ += ']';
    }

    template <class Int> void integer(Int v) {
        std::array<char, 24> buffer{};
        const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
        out_.append(buffer.data(), static_cast<std::size_t>(r.ptr - buffer.data()));
    }

    // Escaped as the general writer escapes without forcing ASCII: the short forms, \u00xx for other
    // control characters, every other byte as it is (the parser has checked the UTF-8).
    void quoted(std::string_view s) {
        out_ += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                continue;
            }
            out_.append(s.data() + run, i - run);
            run = i + 1;
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out_.append(escape, sizeof escape);
            }
            }
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    std::string& out_;
    std::vector<std::vector<Field>> scratch_;
};

} // namespace

std::optional<std::string> fastPrettyPrintedJson(std::string_view utf8, std::size_t maxDepth) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.allocate(utf8.size(), maxDepth) != simdjson::SUCCESS ||
        parser.parse(utf8.data(), utf8.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    if (root.type() != simdjson::dom::element_type::OBJECT &&
        root.type() != simdjson::dom::element_type::ARRAY) {
        return std::nullopt;
    }
    std::string out;
    // Indenting usually adds a little; the writer grows the text once or twice at most.
    out.reserve(utf8.size() + utf8.size() / 4);
    Writer(out).value(root, 0);
    return out;
}

} // namespace ostrevo::codec
