// The edits of one rewrite rule applied to a message: status, headers, then body.
#pragma once

#include "http/Heads.h"
#include "pipeline/BodyPolicy.h"
#include "pipeline/StatusLine.h"
#include "rules/RewriteRule.h"

#include <vector>

namespace ostrevo::core::pipeline {

class MessageBody;

// body is null when the message is streamed: header edits still apply, body edits are skipped (so too
// when the body's coding cannot be undone).
void applyRequestEdits(const rules::RewriteRule& rule, HeaderFields& fields, MessageBody* body);
void applyResponseEdits(const rules::RewriteRule& rule, StatusLine& status, HeaderFields& fields,
                        MessageBody* body);

// Whether one of the matching rules edits the body of that side, so the body must be held whole.
bool rewritesBody(const std::vector<const rules::RewriteRule*>& matching, MessageSide side);

} // namespace ostrevo::core::pipeline
