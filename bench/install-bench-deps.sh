#!/usr/bin/env bash
# The load tools bench/proxy-vs-nginx.sh compares against: nginx (origin and reverse proxy), wrk, perf.
# Not part of `make test`; run once before the benchmark.
set -euo pipefail
packages=(nginx wrk linux-perf python3)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
