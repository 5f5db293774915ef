// The pretty JSON writer must write every document exactly as the general parser and writer would, and leave
// alone what they refuse.

#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace ostrevo::codec;

namespace {

// What the body preview showed before the fast writer: nlohmann's document written with a two-space indent.
std::optional<std::string> reference(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) {
        return std::nullopt;
    }
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(PrettyJson, WritesEachDocumentAsTheGeneralWriterDoes) {
    const std::string cases[] = {
        // keys: sorted bytewise, the last of duplicates kept wherever it stood, escapes read before sorting
        R"({"b":1,"a":2,"c":{"z":[],"y":{}}})",
        R"({"k":1,"a":0,"k":{"x":2},"k":"last"})",
        R"({"é":1,"z":2,"Z":3,"\u00e9\u0000":4,"":5,"a\"b":6})",
        R"({"\u0061":1,"a":2})",
        // strings: short escapes, \u00xx for other controls, the rest written as UTF-8
        R"(["\b\f\n\r\t","\u0001\u001f\u007f","\/","\"\\","\u00e9\ud83d\ude00","x)"
        "\x7f"
        R"(","€ 日本"])",
        // numbers: integers exact, fractions in their shortest round-trip form
        R"([0,-0,-0.0,0.0,1.0,1.5,-1.25e-7,1e100,1E2,2e-308,0.1,123456789012345678,-9223372036854775808])",
        R"([18446744073709551615,9223372036854775808,3.141592653589793,5e-324,1.7976931348623157e308])",
        // numbers only the general parser reads: past 64 bits, past the double range
        R"([18446744073709551616,-9223372036854775809,1e400,-1e400,123456789012345678901234567890])",
        // shapes and white space
        "  \n\t[ [ ], { }, [ [ [ ] ] ], {\"a\" : { \"b\" : [ null , true , false ] } } ]\r\n",
        "{}",
        "[]",
        std::string(500, '[') + std::string(500, ']'),
        "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}",
        // not written: scalars, malformed or unfinished text, raw controls in strings, lone surrogates
        "42",
        "\"text\"",
        "null",
        "[1,]",
        "{\"a\":1,}",
        "[1] [2]",
        "{\"a\" 1}",
        "[01]",
        "[1.]",
        "[\"a\tb\"]",
        "[\"a\x01\"]",
        R"(["\ud800"])",
        R"(["\udc00x"])",
        R"(["\x"])",
        "[\"\xc3\x28\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xc0\xaf\"]",
        "[tru]",
        "[",
        "",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(prettyPrintedJson(text), reference(text)) << text.substr(0, 80);
    }
}

// Random documents of every kind of value, nested, with duplicate and escaped keys.
class RandomJson {
public:
    explicit RandomJson(unsigned seed) : rng_(seed) {}

    std::string document() {
        std::string out;
        container(out, 0);
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void string(std::string& out) {
        static const char* pieces[] = {"a",       "b",       "key",  "é",      "日",  "\\n",
                                       "\\u0000", "\\u001F", "\\\"", "\\\\",   "\\/", "\\ud83d\\ude00",
                                       " ",       "\x7f",    "Z",    "\\u00e9"};
        out += '"';
        for (int n = pick(4); n > 0; --n) {
            out += pieces[pick(std::size(pieces))];
        }
        out += '"';
    }

    void number(std::string& out) {
        static const char* numbers[] = {"0",
                                        "-0",
                                        "7",
                                        "-12",
                                        "1.5",
                                        "-0.0",
                                        "1e3",
                                        "2.5E-3",
                                        "0.30000000000000004",
                                        "9007199254740993",
                                        "-9223372036854775808",
                                        "18446744073709551615",
                                        "123.456e+7",
                                        "1e-400"};
        out += numbers[pick(std::size(numbers))];
    }

    void value(std::string& out, int depth) {
        switch (depth < 6 ? pick(7) : 2 + pick(5)) {
        case 0:
        case 1:
            container(out, depth + 1);
            break;
        case 2:
        case 3:
            string(out);
            break;
        case 4:
            number(out);
            break;
        case 5:
            out += pick(2) ? "true" : "false";
            break;
        default:
            out += "null";
        }
    }

    void container(std::string& out, int depth) {
        const bool object = pick(2);
        out += object ? '{' : '[';
        for (int n = pick(6), i = 0; i < n; ++i) {
            if (i) {
                out += pick(3) ? "," : " ,\n ";
            }
            if (object) {
                string(out);
                out += ':';
            }
            value(out, depth);
        }
        out += object ? '}' : ']';
    }

    std::mt19937 rng_;
};

TEST(PrettyJson, NestingPastTheLimitIsNotWritten) {
    for (const char* pair : {"[]", "{}"}) {
        for (int depth : {512, 513}) {
            std::string text;
            for (int i = 0; i < depth; ++i) {
                text += pair[0] == '[' ? "[" : (i + 1 < depth ? "{\"k\":" : "{");
            }
            text += std::string(depth, pair[1]);
            EXPECT_EQ(prettyPrintedJson(text).has_value(), depth == 512) << pair << " " << depth;
        }
    }
}

TEST(PrettyJson, RandomDocumentsMatchTheGeneralWriter) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        const std::string text = RandomJson(seed).document();
        ASSERT_EQ(prettyPrintedJson(text), reference(text)) << "seed " << seed << ": " << text.substr(0, 200);
    }
}

} // namespace
