#!/usr/bin/env bash
# Builds the WebSocket frame-capture fuzz target with clang (libFuzzer + AddressSanitizer + UBSan) and runs it.
# Usage: bench/fuzz-ws.sh [seconds]   (default 60). Not part of ctest.
# FUZZ_BUILD_DIR chooses where the binary and its corpus live (default build-fuzz-ws/ at the root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=${FUZZ_BUILD_DIR:-$root/build-fuzz-ws}

if [ -z "${CLANGXX:-}" ] && [ -z "${FUZZ_CHECK:-}" ]; then
    bash "$root/bench/install-fuzz-deps.sh"
fi
clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
    echo "fuzz-ws: clang++ is missing; libFuzzer needs clang (bench/install-fuzz-deps.sh). Nothing was run." >&2
    exit 2
fi

mkdir -p "$out/corpus"
# FUZZ_CHECK=1 (make test) builds only: at the same -O1, which decides what the link must resolve, but without
# the sanitizers and debug information, which only slow the build. Nothing is installed or run.
# shellcheck disable=SC2054
flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
[ -n "${FUZZ_CHECK:-}" ] && flags=(-O1 -fsanitize=fuzzer)
echo "fuzz-ws: building with $clangxx"
# Entry.cpp gives nowMs and SnapshotMemory.cpp the text blocks' memory; Entry.cpp needs its classifier
# (EntryClassifier.cpp) and the entry JSON writer (EntryJson.cpp, which reads spilled bodies through BodyFile.cpp and logs through Log.cpp) and the
# rule-matching library (all of it, so the list cannot drift from what the library holds). The rest of the
# engine is not needed.
# shellcheck disable=SC2046
"$clangxx" -std=c++20 "${flags[@]}" \
    -ffunction-sections -fdata-sections -Wl,--gc-sections \
    -I"$root/core" -I"$root/core-interface" -I"$root/rulematch/include" \
    "$root"/core/ws/ConnectionRecord.cpp "$root"/core/ws/FrameParser.cpp \
    "$root"/core/ws/FrameRecorder.cpp "$root"/core/ws/PayloadText.cpp "$root"/core/ws/SnapshotJson.cpp \
    "$root"/core/ws/TextBlocks.cpp "$root"/rulematch/src/*.cpp \
    "$root"/core/store/{Entry,EntryClassifier,EntryJson,BodyFile,SnapshotMemory}.cpp "$root/core/base/Log.cpp" \
    "$root/core/ws/fuzz/FrameParserFuzz.cpp" \
    $(pkg-config --cflags --libs re2 nlohmann_json) -o "$out/ws-fuzz"
if [ -n "${FUZZ_CHECK:-}" ]; then
    echo "fuzz-ws: builds"
    exit 0
fi

# Seeds: a masked text frame, a fragmented message with a ping between, a close, a 16-bit length.
seed() { printf "$2" >"$out/corpus/seed-$1"; }
seed text '\x05\x00\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58'
seed fragments '\x07\x00\x01\x03Hel\x89\x00\x80\x02lo'
seed close '\x03\xff\x88\x05\x03\xe8bye'
seed len16 '\x40\x00\x82\x7e\x00\x80'

log="$out/fuzz.log"
echo "fuzz-ws: running for ${seconds}s (log: $log)"
status=0
"$out/ws-fuzz" -max_total_time="$seconds" -max_len=200000 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$out/corpus" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_ws_executions ${execs:-0} runs"
echo "fuzz_ws_seconds $seconds s"
if [ "$status" -ne 0 ]; then
    echo "fuzz-ws: the fuzzer found a problem (exit $status); see $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -20 >&2 || true
    exit "$status"
fi
echo "fuzz-ws: clean"
