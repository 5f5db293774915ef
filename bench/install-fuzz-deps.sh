#!/usr/bin/env bash
# What the bench/fuzz-*.sh scripts build with: clang with libFuzzer and the sanitizers, and the libraries the
# fuzzed code links. Each fuzz script runs this first; it installs only what is missing (Debian/Ubuntu).
set -euo pipefail
packages=(clang libclang-rt-dev pkg-config qt6-base-dev libbrotli-dev zlib1g-dev libsimdjson-dev libre2-dev
    nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null; then
    echo "install-fuzz-deps: missing ${missing[*]}; install them with the system's package manager." >&2
    exit 2
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
