#!/usr/bin/env bash
# Builds the rule-pack reader's fuzz target with clang (libFuzzer + AddressSanitizer + UBSan) and runs it.
# Usage: bench/fuzz-rulepack.sh [seconds]   (default 60). Not part of ctest.
# FUZZ_BUILD_DIR chooses where the binary and its corpus live (default build-fuzz-rulepack/ at the root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=${FUZZ_BUILD_DIR:-$root/build-fuzz-rulepack}

if [ -z "${CLANGXX:-}" ] && [ -z "${FUZZ_CHECK:-}" ]; then
    bash "$root/bench/install-fuzz-deps.sh"
fi
clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
    echo "fuzz-rulepack: clang++ is missing; libFuzzer needs clang (bench/install-fuzz-deps.sh). Nothing was run." >&2
    exit 2
fi

app="$root/OstrevoApp"
sources=(
    "$app"/TrafficFiles/{QuenloftRulePack,RulePackError,RulePackDates,RulePackDecoder,RulePackEncoder}.cpp
    "$app"/TrafficFiles/fuzz/RulePackFuzz.cpp
    "$app"/*/*Codec.cpp  # each rule kind's JSON, and the pack's own for Map Local
    "$app"/RewriteBlock/RewriteRule.cpp "$app"/Scripts/ScriptRule.cpp
    "$app"/Mapping/{RequestMapping,MapLocalMatcher}.cpp "$app"/Traffic/{SharedText,EntryId,MessageBody}.cpp
    "$app"/Platform/{Json,JsonObjectReader}.cpp "$root"/rulematch/src/*.cpp
)

mkdir -p "$out/corpus"
# FUZZ_CHECK=1 (make test) builds only: at the same -O1, which decides what the link must resolve, but without
# the sanitizers and debug information, which only slow the build. Nothing is installed or run.
# shellcheck disable=SC2054
flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
[ -n "${FUZZ_CHECK:-}" ] && flags=(-O1 -fsanitize=fuzzer)
echo "fuzz-rulepack: building with $clangxx"
# Only the rule types' own code is linked; the linker drops what the reader never reaches.
# shellcheck disable=SC2046
"$clangxx" -std=c++20 -fPIC "${flags[@]}" \
    -ffunction-sections -fdata-sections -Wl,--gc-sections \
    -I"$app" -I"$root/rulematch/include" -I"$root/core-interface" "${sources[@]}" \
    $(pkg-config --cflags --libs Qt6Core nlohmann_json re2) -o "$out/rulepack-fuzz"
if [ -n "${FUZZ_CHECK:-}" ]; then
    echo "fuzz-rulepack: builds"
    exit 0
fi

# Seeds: a pack holding every rule kind with every optional field, and a few near misses.
cp "$root/tests/TrafficFiles/fixtures/every-rule-kind.quenpack" "$out/corpus/seed-every-rule-kind"
seed() { printf '%s' "$2" >"$out/corpus/seed-$1"; }
seed format-only '{"format":"quenloft_rule_pack"}'
seed empty-pack '{"block_rules":[],"breakpoint_rules":[],"exported_at":"2026-01-31T09:05:00+01:00","format":"quenloft_rule_pack","map_remote_rules":[],"request_mappings":[],"rewrite_rules":[],"schema_version":0,"script_rules":[]}'
seed array '[{"format":"quenloft_rule_pack"}]'

log="$out/fuzz.log"
echo "fuzz-rulepack: running for ${seconds}s (log: $log)"
status=0
"$out/rulepack-fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$out/corpus" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_rulepack_executions ${execs:-0} runs"
echo "fuzz_rulepack_seconds $seconds s"
if [ "$status" -ne 0 ]; then
    echo "fuzz-rulepack: the fuzzer found a problem (exit $status); see $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|invariant' "$log" | head -20 >&2 || true
    exit "$status"
fi
echo "fuzz-rulepack: clean"
