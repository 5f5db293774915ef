// A buffered message body as the stages see it: the bytes as received with their content coding, decoded
// once when a stage wants to read or edit it.
#pragma once

#include "http/Heads.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core::pipeline {

class MessageBody {
public:
    MessageBody() = default;
    // raw: the body without transfer coding; the content coding is read from fields (every line joined).
    MessageBody(const HeaderFields& fields, std::string raw);

    // The bytes to send: the original ones until a stage changes the body.
    const std::string& bytes() const;
    bool edited() const { return edited_; }

    // The body's content as text a stage can read or edit; nullptr when the coding cannot be undone
    // (unknown coding, corrupt data, or more output than the decompression limit allows).
    const std::string* decoded();

    // Takes new content: it goes out as it is, so Content-Encoding and Transfer-Encoding are removed from
    // fields and Content-Length set to its length.
    void replace(std::string content, HeaderFields& fields);

private:
    std::string raw_;
    std::string encoding_;
    std::optional<std::string> decoded_;
    bool decodeTried_ = false;
    bool edited_ = false;
};

} // namespace ostrevo::core::pipeline
