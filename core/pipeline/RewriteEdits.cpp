#include "pipeline/RewriteEdits.h"

#include "http/HeaderSafety.h"
#include "pipeline/MessageBody.h"

#include "codec/BodyCodec.h"

namespace ostrevo::core::pipeline {

namespace http = boost::beast::http;
using rules::BodyEdit;

namespace {

std::string edited(const BodyEdit& edit, const std::string& body) {
    switch (edit.mode) {
    case BodyEdit::Mode::Replace:
        return edit.replaceWith;
    case BodyEdit::Mode::Prepend:
        return edit.replaceWith + body;
    case BodyEdit::Mode::Append:
        return body + edit.replaceWith;
    case BodyEdit::Mode::FindAndReplace:
        break;
    }
    std::string out;
    std::size_t from = 0;
    for (auto at = body.find(edit.find); at != std::string::npos; at = body.find(edit.find, from)) {
        out.append(body, from, at - from);
        out += edit.replaceWith;
        from = at + edit.find.size();
    }
    out.append(body, from, std::string::npos);
    return out;
}

void applyEdit(const rules::MessageEdit& edit, HeaderFields& fields, MessageBody* body) {
    // Beast compares field names without case, as rules require.
    for (const auto& name : edit.removeLower)
        fields.erase(name);
    for (const auto& h : edit.replace)
        wire::setHeaderSafely(fields, h.name, h.value);
    for (const auto& h : edit.add)
        if (fields.find(h.name) == fields.end())
            wire::addHeaderSafely(fields, h.name, h.value);
    if (!edit.body || !body)
        return;
    const std::string* current = body->decoded();
    if (!current)
        return; // cannot read what it would edit
    std::string next = edited(*edit.body, *current);
    // An edit that changes nothing leaves the bytes and their coding as received.
    if (next != *current)
        body->replace(std::move(next), fields);
}

} // namespace

void applyRequestEdits(const rules::RewriteRule& rule, HeaderFields& fields, MessageBody* body) {
    applyEdit(rule.request, fields, body);
}

void applyResponseEdits(const rules::RewriteRule& rule, StatusLine& status, HeaderFields& fields,
                        MessageBody* body) {
    if (rule.status) {
        if (const int code = wire::rewriteStatusOverride(*rule.status)) {
            status.code = code;
            status.reason = std::string(codec::reasonPhrase(code));
        }
    }
    applyEdit(rule.response, fields, body);
}

bool rewritesBody(const std::vector<const rules::RewriteRule*>& matching, MessageSide side) {
    for (const auto* rule : matching)
        if ((side == MessageSide::request ? rule->request.body : rule->response.body).has_value())
            return true;
    return false;
}

} // namespace ostrevo::core::pipeline
