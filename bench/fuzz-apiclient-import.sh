#!/usr/bin/env bash
# Builds the API-client import fuzz target with clang (libFuzzer + AddressSanitizer + UBSan) and runs it.
# Usage: bench/fuzz-apiclient-import.sh [seconds]   (default 60). Not part of ctest.
# FUZZ_BUILD_DIR chooses where the binary and its corpus live (default build-fuzz-apiclient/ at the root).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
out=${FUZZ_BUILD_DIR:-$root/build-fuzz-apiclient}

if [ -z "${CLANGXX:-}" ] && [ -z "${FUZZ_CHECK:-}" ]; then
    bash "$root/bench/install-fuzz-deps.sh"
fi
clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
    echo "fuzz-apiclient-import: clang++ is missing; libFuzzer needs clang (bench/install-fuzz-deps.sh). Nothing was run." >&2
    exit 2
fi

app="$root/OstrevoApp"
sources=(
    "$app"/ApiClient/ImportExport/{CurlImportParser,WorkspaceBundle,PostmanCollectionV21,PostmanEnvironmentV21}.cpp
    "$app"/ApiClient/Model/{ApiClientJson,ApiClientEnums,ApiClientUrl,KVRow,EnvVariable,ApiEnvironment,PostmanRequestDraft}.cpp
    "$app/Platform/Json.cpp"
    "$root/bench/fuzz/ApiClientImportFuzz.cpp"
)

mkdir -p "$out/corpus"
# FUZZ_CHECK=1 (make test) builds only: at the same -O1, which decides what the link must resolve, but without
# the sanitizers and debug information, which only slow the build. Nothing is installed or run.
# shellcheck disable=SC2054
flags=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
[ -n "${FUZZ_CHECK:-}" ] && flags=(-O1 -fsanitize=fuzzer)
echo "fuzz-apiclient-import: building with $clangxx"
# shellcheck disable=SC2046
"$clangxx" -std=c++20 -fPIC "${flags[@]}" \
    -I"$app" "${sources[@]}" $(pkg-config --cflags --libs Qt6Core) -o "$out/apiclient-import-fuzz"
if [ -n "${FUZZ_CHECK:-}" ]; then
    echo "fuzz-apiclient-import: builds"
    exit 0
fi

# A few seeds so the fuzzer starts inside each reader's grammar (first byte: 0 cURL, 1 bundle, 2 collection,
# 3 environment).
seed() { printf '%s' "$2" >"$out/corpus/seed-$1"; }
seed curl $'\x00'"curl -X POST 'https://a.test/p?x=1' -H 'A: b' -d a=1 --data-urlencode 'q=a b' -u u:p -b c=1 -G"
seed bundle $'\x01''{"format":"quenloft.apiClientBundle.v1","workspace":[{"id":"6F1A3C2E-0000-4000-8000-000000000001","name":"n","method":"GET","url":"u","folderHost":"f","query":[],"headers":[{"id":"6F1A3C2E-0000-4000-8000-000000000002","key":"k","value":"v","isEnabled":true}],"body":"","bodyType":"JSON","updatedAt":1.5}],"environments":[{"id":"6F1A3C2E-0000-4000-8000-000000000003","name":"e","variables":[{"id":"6F1A3C2E-0000-4000-8000-000000000004","key":"k","value":"v","isEnabled":true,"isSecret":false}],"collectionScopeKey":"f"}],"globals":[]}'
seed collection $'\x02''{"info":{"_postman_id":"x","name":"n","schema":"s"},"item":[{"name":"f","item":[{"name":"r","request":{"method":"GET","header":[{"key":"a","value":"b","disabled":false}],"body":{"mode":"urlencoded","urlencoded":[]},"url":{"raw":"http://a/b","host":["a"],"path":["b"],"port":"1","query":[{"key":"q","value":"1"}]},"auth":{"type":"basic","basic":[{"key":"username","value":"u"}]}},"event":[{"listen":"test","script":{"type":"text/javascript","exec":["x"]}}],"response":[]}]}],"variable":[{"key":"k","value":"v","type":"string","disabled":false}]}'
seed environment $'\x03''{"id":"i","name":"n","values":[{"key":"k","value":"v","type":"string","enabled":true}],"_postman_variable_scope":"environment","_postman_exported_at":"t","_postman_exported_using":"Quenloft"}'

log="$out/fuzz.log"
echo "fuzz-apiclient-import: running for ${seconds}s (log: $log)"
status=0
"$out/apiclient-import-fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$out/corpus" >"$log" 2>&1 || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "fuzz_apiclient_import_executions ${execs:-0} runs"
echo "fuzz_apiclient_import_seconds $seconds s"
if [ "$status" -ne 0 ]; then
    echo "fuzz-apiclient-import: the fuzzer found a problem (exit $status); see $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -20 >&2 || true
    exit "$status"
fi
echo "fuzz-apiclient-import: clean"
