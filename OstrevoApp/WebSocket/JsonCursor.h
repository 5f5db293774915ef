// A strict JSON reader that walks the text in place, for replies too large to build a document from. It
// accepts exactly RFC 8259 JSON (UTF-8 checked, no comments, no trailing commas); every step returns false on
// anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One scalar value as read; a nested object or array is only noted as such.
struct JsonScalar {
    enum class Type { missing, null, boolean, negative, nonNegative, fractional, string, structured };
    Type type = Type::missing;
    bool flag = false;
    std::int64_t negative = 0; // an integer below zero (or "-0")
    std::uint64_t value = 0;   // an integer from zero up
    std::string text;          // a string, unescaped
};

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Skips whitespace; true when the next byte is c, which is then consumed.
    bool take(char c);
    // Skips whitespace; true when the next byte is c, which is left in place.
    bool peek(char c);
    // True when only whitespace is left.
    bool atEnd();
    // A string token, unescaped into out.
    bool string(std::string& out);
    // A string token with no escapes, as a view into the text; false for a string that has some (read it with
    // string instead) or for anything not a string. The cursor moves only on success.
    bool plainString(std::string_view& out);
    // Any value; objects and arrays are checked and skipped, their scalar noted as structured.
    bool scalar(JsonScalar& out);
    // Any value, checked and skipped.
    bool skip();

private:
    void whitespace();
    bool literal(std::string_view word);
    bool number(JsonScalar& out);
    bool hex4(unsigned& out);
    bool utf8(std::string* out);

    const char* p_;
    const char* end_;
};
