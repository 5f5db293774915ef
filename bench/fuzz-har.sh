#!/usr/bin/env bash
# Builds the HAR import fuzz target with clang (libFuzzer + AddressSanitizer + UBSan) and runs it.
# Usage: bench/fuzz-har.sh [seconds] [runs]   (default 60 s; with runs, it stops after that many inputs or
# the time, whichever comes first). Not part of ctest.
# FUZZ_BUILD_DIR chooses where the binary and its corpus live (default build-fuzz-har/ at the root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
runs=${2:--1}
out=${FUZZ_BUILD_DIR:-$root/build-fuzz-har}

if [ -z "${CLANGXX:-}" ] && [ -z "${FUZZ_CHECK:-}" ]; then
    bash "$root/bench/install-fuzz-deps.sh"
fi
clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
    echo "fuzz-har: clang++ is missing; libFuzzer needs clang (bench/install-fuzz-deps.sh). Nothing was run." >&2
    exit 2
fi

app="$root/OstrevoApp"
sources=(
    "$app"/TrafficFiles/{HarImport,HarExport,HarModel,HarBodyCoding}.cpp
    "$app"/Traffic/{TrafficEntry,SharedText,EntryId,MessageBody}.cpp
    "$app/BodyPreview/MediaFormatting.cpp"
    "$app/Platform/Json.cpp"
    "$app/Platform/NumberText.cpp"
    "$root/bench/fuzz/HarImportFuzz.cpp"
)

mkdir -p "$out/corpus"
# FUZZ_CHECK=1 (make test) builds only: at the same -O1, which decides what the link must resolve, but without
# the sanitizers and debug information, which only slow the build. Nothing is installed or run.
# shellcheck disable=SC2054
flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
[ -n "${FUZZ_CHECK:-}" ] && flags=(-O1 -fsanitize=fuzzer)
echo "fuzz-har: building with $clangxx"
# shellcheck disable=SC2046
"$clangxx" -std=c++20 -fPIC "${flags[@]}" \
    -I"$app" -I"$root/codec/include" "${sources[@]}" "$root"/codec/src/*.cpp \
    $(pkg-config --cflags --libs Qt6Core libbrotlidec libbrotlienc zlib simdjson) -o "$out/har-fuzz"
if [ -n "${FUZZ_CHECK:-}" ]; then
    echo "fuzz-har: builds"
    exit 0
fi

# A few seeds so the fuzzer starts inside the reader's grammar: a browser's export and this program's own.
seed() { printf '%s' "$2" >"$out/corpus/seed-$1"; }
seed browser '{"log":{"version":"1.2","entries":[{"startedDateTime":"2024-03-05T09:15:30.120+01:00","time":85.5,"request":{"method":"GET","url":"https://shop.example:8443/cart?view=full&ref=a%20b","httpVersion":"http/2.0","headers":[{"name":"Cookie","value":"s=1"},{"name":":authority","value":"shop.example"}],"queryString":[],"cookies":[]},"response":{"status":200,"statusText":"","httpVersion":"http/2.0","headers":[{"name":"Set-Cookie","value":"a=1"},{"name":"set-cookie","value":"b=2"},{"name":"Content-Encoding","value":"gzip"}],"content":{"size":30,"compression":10,"mimeType":"text/html","text":"<html><body>Cart</body></html>"}}}]}}'
seed own '{"log":{"entries":[{"startedDateTime":"1970-01-01T00:00:00.000Z","time":0,"request":{"method":"POST","url":"","httpVersion":"","headers":[],"postData":{"mimeType":"application/octet-stream","text":"AA==","encoding":"base64"}},"response":{"status":70000,"statusText":"OK","httpVersion":"","headers":[{"name":"content-type","value":"image/png"}],"content":{"size":8,"mimeType":"image/png","text":"iVBORw0KGgo=","encoding":"BASE64"}}},{"time":-1,"request":{"method":"GET","url":"/rel","httpVersion":"HTTP/1.1","headers":[]},"response":{"status":0,"statusText":"Pending","httpVersion":"HTTP/1.1","headers":[],"content":{}}}]}}'
seed deflate '{"log":{"entries":[{"startedDateTime":"2024-01-01T00:00:00Z","time":1e300,"request":{"method":"GET","url":"http://a.test/","httpVersion":"HTTP/1.1","headers":[]},"response":{"status":200.0,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[{"name":"Content-Encoding","value":"deflate, br"}],"content":{"size":1,"text":"x"}}}]}}'

log="$out/fuzz.log"
echo "fuzz-har: running for ${seconds}s or ${runs} inputs (log: $log)"
status=0
"$out/har-fuzz" -max_total_time="$seconds" -runs="$runs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -dict=<(printf '"%s"\n' log entries startedDateTime time request response method url httpVersion headers \
        name value postData text encoding status statusText content base64 compression size gzip br deflate \
        Content-Encoding content-encoding Content-Type) \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_har_executions ${execs:-0} runs"
echo "fuzz_har_seconds $seconds s"
if [ "$status" -ne 0 ]; then
    echo "fuzz-har: the fuzzer found a problem (exit $status); see $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|deadly' "$log" | head -20 >&2 || true
    exit "$status"
fi
echo "fuzz-har: clean"
