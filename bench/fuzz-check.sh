#!/usr/bin/env bash
# Builds every bench/fuzz-*.sh target without running it (FUZZ_CHECK=1), so a fuzz script whose sources or
# flags drifted fails `make test` instead of the day someone fuzzes. Needs a clang++ that links libFuzzer
# (-fsanitize=fuzzer); without one it prints "skipped" and succeeds. Installs nothing.
# Usage: bench/fuzz-check.sh [jobs] [build folder]   (defaults: nproc, build/fuzz-check at the root)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${1:-$(nproc)}
out=${2:-$root/build/fuzz-check}
clangxx=${CLANGXX:-$(command -v clang++ || true)}

mkdir -p "$out"
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if [ -z "$clangxx" ] ||
    ! printf '%s\n' "$probe" | "$clangxx" -x c++ -fsanitize=fuzzer - -o "$out/probe" >/dev/null 2>&1; then
    echo "fuzz targets: skipped (no clang++ that builds -fsanitize=fuzzer; bench/install-fuzz-deps.sh adds one)"
    exit 0
fi

# One script per job; each prints "<name>: builds" or its compiler errors, and the first failure fails all.
# shellcheck disable=SC2016
printf '%s\n' "$root"/bench/fuzz-*.sh | grep -v '/fuzz-check\.sh$' |
    xargs -P "$jobs" -I{} bash -c \
        'name=$(basename "$1" .sh); FUZZ_CHECK=1 CLANGXX="$2" FUZZ_BUILD_DIR="$3/$name" bash "$1" 2>&1 |
            sed "s/^/[$name] /"; exit "${PIPESTATUS[0]}"' _ {} "$clangxx" "$out" || {
    echo "fuzz targets: a fuzz script no longer builds (see above)" >&2
    exit 1
}
echo "fuzz targets: all build"
