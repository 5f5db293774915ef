#include "rules/RewriteRule.h"

#include "base/Log.h"
#include "rulematch/Text.h"
#include "rules/RuleJson.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

namespace {

struct Reader {
    std::size_t droppedHeaders = 0;

    bool headers(const json& edit, const char* key, std::vector<RewriteHeader>& out) {
        const json* list = present(edit, key);
        if (!list || !list->is_array())
            return false;
        for (const auto& h : *list) {
            if (!h.is_object())
                return false;
            const auto* name = presentString(h, "name");
            const auto* value = presentString(h, "value");
            if (!name || !value)
                return false;
            if (!isToken(*name) || hasLineBreakOrNul(*value)) {
                ++droppedHeaders;
                continue;
            }
            out.push_back({*name, text::lowered(*name), *value});
        }
        return true;
    }

    bool body(const json& edit, std::optional<BodyEdit>& out) {
        const json* raw = present(edit, "body");
        if (!raw)
            return true;
        if (!raw->is_object())
            return false;
        const json b = camelKeys(*raw);
        const auto* mode = presentString(b, "mode");
        const auto* replaceWith = presentString(b, "replaceWith");
        const json* find = present(b, "find");
        if (!mode || !replaceWith || (find && !find->is_string()))
            return false;
        BodyEdit e;
        e.replaceWith = *replaceWith;
        if (*mode == "replace")
            e.mode = BodyEdit::Mode::Replace;
        else if (*mode == "prepend")
            e.mode = BodyEdit::Mode::Prepend;
        else if (*mode == "append")
            e.mode = BodyEdit::Mode::Append;
        else if (*mode == "findAndReplace")
            e.mode = BodyEdit::Mode::FindAndReplace;
        else
            return false;
        if (e.mode == BodyEdit::Mode::FindAndReplace) {
            if (!find || find->get_ref<const std::string&>().empty())
                return true; // nothing to find: the body stays as it is
            e.find = find->get<std::string>();
        }
        out = std::move(e);
        return true;
    }

    bool message(const json& rule, const char* key, MessageEdit& out, std::optional<int>* status) {
        const json* raw = present(rule, key);
        if (!raw || !raw->is_object())
            return false;
        const json edit = camelKeys(*raw);
        if (!headers(edit, "addHeaders", out.add) || !headers(edit, "replaceHeaders", out.replace))
            return false;
        const json* remove = present(edit, "removeHeaders");
        if (!remove || !remove->is_array())
            return false;
        for (const auto& name : *remove) {
            if (!name.is_string())
                return false;
            const auto& n = name.get_ref<const std::string&>();
            if (!isToken(n)) {
                ++droppedHeaders;
                continue;
            }
            out.removeLower.push_back(text::lowered(n));
        }
        if (!body(edit, out.body))
            return false;
        if (status) {
            const json* code = present(edit, "statusCode");
            if (code && !code->is_number_integer())
                return false;
            if (const auto c = presentInt64(edit, "statusCode"); c && *c >= 200 && *c <= 999)
                *status = static_cast<int>(*c);
        }
        return true;
    }

    std::optional<RewriteRule> rule(const json& in) {
        if (!in.is_object())
            return std::nullopt;
        const json j = camelKeys(in);
        RewriteRule r;
        if (!readUrlRule(j, r) || !message(j, "request", r.request, nullptr) ||
            !message(j, "response", r.response, &r.status))
            return std::nullopt;
        return r;
    }
};

} // namespace

std::optional<std::vector<RewriteRule>> readRewriteRules(const char* text) {
    Reader reader;
    auto out = readRuleArray<RewriteRule>(text, [&](const json& element) { return reader.rule(element); });
    if (out && reader.droppedHeaders)
        log::info("Rewrite", std::to_string(reader.droppedHeaders) +
                                 " header edit(s) dropped: a name that is not a token, or CR, LF or NUL");
    return out;
}

} // namespace ostrevo::core::rules
