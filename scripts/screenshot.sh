#!/usr/bin/env bash
# Builds the screenshot tool and renders the main window with sample traffic.
# "--api-client DIR" as the only arguments renders the API client window and its sheets into DIR.
#   scripts/screenshot.sh [OUTPUT.png] [extra tool arguments, e.g. --search api --dark]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
OUT="${1:-$BUILD_DIR/screenshots/main-window.png}"
shift || true
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target ostrevo_screenshot -j "${JOBS:-3}"
mkdir -p "$(dirname "$OUT")"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/tools/ostrevo_screenshot" "$OUT" "$@"
