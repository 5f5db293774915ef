#pragma once

// Helpers for reading large replies with simdjson's On-Demand parser. Include from .cpp files only: the
// library's header is large.

#include <simdjson.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Platform::JsonOnDemand {

// The text as the parser wants it, followed by readable padding: in place when readable (the bytes that may
// be read from data on) leaves room for it, else copied into scratch.
simdjson::padded_string_view padded(const char* data, std::size_t size, std::size_t readable,
                                    std::string& scratch);

// Reads every part of a value without keeping it, so a value no one asked for is checked as strictly as a
// document reader checks it: brackets, strings, literals and numbers that fit a double.
simdjson::error_code skip(simdjson::ondemand::value value);

// Calls member(key, value) for every member of an object, keys unescaped; false when the value is not an
// object, a member cannot be read or member refuses one. Every occurrence of a repeated key is visited, so
// the last one stays.
bool forEachMember(simdjson::ondemand::value value,
                   const std::function<bool(std::string_view key, simdjson::ondemand::value member)>& member);

// A string value as UTF-16; false for anything else.
bool readString(simdjson::ondemand::value value, QString& out);
// An integer from zero up; false for a negative, fractional or non-number value.
bool readUInt64(simdjson::ondemand::value value, std::uint64_t& out);
// A null value.
bool isNull(simdjson::ondemand::value& value);
// Nothing but whitespace follows what was read of the document.
bool atEnd(simdjson::ondemand::document& document);

} // namespace Platform::JsonOnDemand
