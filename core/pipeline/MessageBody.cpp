#include "pipeline/MessageBody.h"

#include "base/Limits.h"
#include "http/Wire.h"
#include "rulematch/Text.h"

#include "codec/BodyCodec.h"

namespace ostrevo::core::pipeline {

namespace http = boost::beast::http;

namespace {

bool isIdentity(std::string_view encoding) {
    bool identity = true;
    text::forEachToken(encoding, [&](std::string_view t) {
        identity = identity && text::equalsIgnoringCase(t, "identity");
    });
    return identity;
}

} // namespace

MessageBody::MessageBody(const HeaderFields& fields, std::string raw)
    : raw_(std::move(raw)), encoding_(wire::joinedValues(fields, http::field::content_encoding)) {}

const std::string& MessageBody::bytes() const {
    return edited_ ? *decoded_ : raw_;
}

const std::string* MessageBody::decoded() {
    if (edited_ || isIdentity(encoding_))
        return edited_ ? &*decoded_ : &raw_;
    if (!decodeTried_) {
        decodeTried_ = true;
        decoded_ = codec::decodeContentEncoding(encoding_, raw_, limits::kDecompressedBytes);
    }
    return decoded_ ? &*decoded_ : nullptr;
}

void MessageBody::replace(std::string content, HeaderFields& fields) {
    decoded_ = std::move(content);
    decodeTried_ = true;
    edited_ = true;
    raw_.clear();
    raw_.shrink_to_fit();
    encoding_.clear();
    fields.erase(http::field::content_encoding);
    fields.erase(http::field::transfer_encoding);
    fields.set(http::field::content_length, std::to_string(decoded_->size()));
}

} // namespace ostrevo::core::pipeline
