// libFuzzer entry for the rule-pack reader: any bytes must be refused or read without crashing, hanging or
// growing without bound, and a pack that reads must write back to text that reads as the same pack.
// Built by bench/fuzz-rulepack.sh, not by CMake.

#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackEncoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "rule-pack invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool looksLikePack = isRulePackData(bytes);
    const auto decoded = decodeRulePack(bytes);
    const auto* pack = std::get_if<QuenloftRulePack>(&decoded);
    if (!pack) {
        if (std::get<RulePackError>(decoded).description().isEmpty()) {
            broken("a refusal without a description");
        }
        return 0;
    }
    if (!looksLikePack) {
        broken("a pack that reads is not recognised as a pack");
    }
    const RulePackEncoder encoder = makeRulePackEncoder();
    const QByteArray text = encoder.encode(*pack);
    const auto again = decodeRulePack(text);
    const auto* second = std::get_if<QuenloftRulePack>(&again);
    if (!second) {
        std::fprintf(stderr, "%s\n", qPrintable(std::get<RulePackError>(again).description()));
        broken("the written pack does not read");
    }
    if (!(*second == *pack)) {
        broken("the written pack reads as a different pack");
    }
    if (encoder.encode(*second) != text) {
        broken("writing the pack twice gives different text");
    }
    return 0;
}
