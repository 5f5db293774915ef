#include "Platform/JsonOnDemand.h"

namespace Platform::JsonOnDemand {

using simdjson::error_code;
namespace od = simdjson::ondemand;

simdjson::padded_string_view padded(const char* data, std::size_t size, std::size_t readable,
                                    std::string& scratch) {
    if (readable >= size + simdjson::SIMDJSON_PADDING) {
        return simdjson::padded_string_view(data, size, readable);
    }
    scratch.assign(data, size);
    scratch.resize(size + simdjson::SIMDJSON_PADDING, ' ');
    return simdjson::padded_string_view(scratch.data(), size, scratch.size());
}

error_code skip(od::value value) {
    od::json_type type;
    if (auto error = value.type().get(type)) {
        return error;
    }
    switch (type) {
    case od::json_type::array: {
        od::array array;
        if (auto error = value.get_array().get(array)) {
            return error;
        }
        for (auto element : array) {
            od::value item;
            if (auto error = std::move(element).get(item)) {
                return error;
            }
            if (auto error = skip(item)) {
                return error;
            }
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::object: {
        od::object object;
        if (auto error = value.get_object().get(object)) {
            return error;
        }
        for (auto member : object) {
            od::field field;
            if (auto error = std::move(member).get(field)) {
                return error;
            }
            std::string_view key;
            if (auto error = field.unescaped_key().get(key)) {
                return error;
            }
            if (auto error = skip(field.value())) {
                return error;
            }
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::number: {
        od::number number;
        return value.get_number().get(number);
    }
    case od::json_type::string: {
        std::string_view text;
        return value.get_string().get(text);
    }
    case od::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag);
    }
    case od::json_type::null: {
        bool null = false;
        if (auto error = value.is_null().get(null)) {
            return error;
        }
        return null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
    }
    return simdjson::INCORRECT_TYPE;
}

bool forEachMember(od::value value, const std::function<bool(std::string_view, od::value)>& member) {
    od::object object;
    if (value.get_object().get(object)) {
        return false;
    }
    for (auto item : object) {
        od::field field;
        if (std::move(item).get(field)) {
            return false;
        }
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (!member(key, field.value())) {
            return false;
        }
    }
    return true;
}

bool readString(od::value value, QString& out) {
    std::string_view text;
    if (value.get_string().get(text)) {
        return false;
    }
    out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}

bool readUInt64(od::value value, std::uint64_t& out) {
    od::json_type type;
    if (value.type().get(type) || type != od::json_type::number) {
        return false;
    }
    od::number number;
    if (value.get_number().get(number)) {
        return false;
    }
    switch (number.get_number_type()) {
    case od::number_type::unsigned_integer:
        out = number.get_uint64();
        return true;
    case od::number_type::signed_integer:
        if (number.get_int64() < 0) {
            return false;
        }
        out = static_cast<std::uint64_t>(number.get_int64());
        return true;
    default:
        return false;
    }
}

bool isNull(od::value& value) {
    od::json_type type;
    if (value.type().get(type) || type != od::json_type::null) {
        return false;
    }
    bool null = false;
    return !value.is_null().get(null) && null;
}

bool atEnd(od::document& document) {
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

} // namespace Platform::JsonOnDemand
