// The edits of one rewrite rule applied to a message: status, headers, then body.
#pragma once

#include "pipeline/BodyPolicy.h"
#include "pipeline/StatusLine.h"
#include "rules/RewriteRule.h"

#include <boost/beast/http/fields.hpp>

#include <vector>

namespace ostrevo::core::pipeline {

class MessageBody;

// body is null when the message is streamed: header edits still apply, body edits are skipped (so too
// when the body's coding cannot be undone).
void applyRequestEdits(const rules::RewriteRule& rule, boost::beast::http::fields& fields, MessageBody* body);
void applyResponseEdits(const rules::RewriteRule& rule, StatusLine& status,
                        boost::beast::http::fields& fields, MessageBody* body);

// Whether one of the matching rules edits the body of that side, so the body must be held whole.
bool rewritesBody(const std::vector<const rules::RewriteRule*>& matching, MessageSide side);

} // namespace ostrevo::core::pipeline
