#!/usr/bin/env bash
# Builds the body-decoder fuzz target with clang (libFuzzer + AddressSanitizer + UBSan) and runs it.
# Usage: bench/fuzz-codec.sh [seconds]   (default 60). Not part of ctest.
# FUZZ_BUILD_DIR chooses where the binary and its corpus live (default build-fuzz-codec/ at the root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=${FUZZ_BUILD_DIR:-$root/build-fuzz-codec}

if [ -z "${CLANGXX:-}" ] && [ -z "${FUZZ_CHECK:-}" ]; then
    bash "$root/bench/install-fuzz-deps.sh"
fi
clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
    echo "fuzz-codec: clang++ is missing; libFuzzer needs clang (bench/install-fuzz-deps.sh). Nothing was run." >&2
    exit 2
fi

mkdir -p "$out/corpus"
# FUZZ_CHECK=1 (make test) builds only: at the same -O1, which decides what the link must resolve, but without
# the sanitizers and debug information, which only slow the build. Nothing is installed or run.
# shellcheck disable=SC2054
flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
[ -n "${FUZZ_CHECK:-}" ] && flags=(-O1 -fsanitize=fuzzer)
echo "fuzz-codec: building with $clangxx"
# shellcheck disable=SC2046
"$clangxx" -std=c++20 "${flags[@]}" \
    -I"$root/codec/include" "$root"/codec/src/*.cpp "$root/codec/fuzz/CodecFuzz.cpp" \
    $(pkg-config --cflags --libs libbrotlidec zlib simdjson) -o "$out/codec-fuzz"
if [ -n "${FUZZ_CHECK:-}" ]; then
    echo "fuzz-codec: builds"
    exit 0
fi

# A few seeds so the fuzzer starts inside each decoder's grammar.
seed() { printf "$2" >"$out/corpus/seed-$1"; }
seed chunked '\x00005\r\nhello\r\n0\r\nX: y\r\n\r\n'
seed grpc '\x06\x00\x00\x00\x00\x03\x08\x96\x01\x80\x00\x00\x00\x0fgrpc-status: 0\r\n'
seed protobuf '\x05\x1a\x03\x08\x96\x01\x12\x07testing'
seed json '\x01{"a":[1,2,{"b":null}]}'
seed gzip '\x0a\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcbH\xcd\xc9\xc9\x07\x00\x86\xa6\x106\x05\x00\x00\x00'
seed utf16 '\x04\xff\xfeh\x00i\x00'
seed flatbuffers '\x09\x08\x00\x00\x00\x00\x00\x00\x00\x06\x00\x08\x00'

log="$out/fuzz.log"
echo "fuzz-codec: running for ${seconds}s (log: $log)"
status=0
"$out/codec-fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$out/corpus" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_codec_executions ${execs:-0} runs"
echo "fuzz_codec_seconds $seconds s"
if [ "$status" -ne 0 ]; then
    echo "fuzz-codec: the fuzzer found a problem (exit $status); see $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -20 >&2 || true
    exit "$status"
fi
echo "fuzz-codec: clean"
