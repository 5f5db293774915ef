#!/usr/bin/env bash
# Builds the screenshot tool and renders the main window with sample traffic.
# "--api-client DIR" (or another mode and its folder) renders that mode's windows and sheets into DIR.
#   scripts/screenshot.sh [OUTPUT.png] [extra tool arguments, e.g. --search api --dark --rail block
#       --size 1024x700 (the window at another screen size; 1600x1000 by default) --many 5000 (long lists)
#       --settings-workspace (the settings workspace in the window) --add-rule (the shown rail panel's add
#       sheet, in the window) --select ID --view-full (that exchange's response body in its View Full sheet)
#       --onboarding --certificate-sheet (the first-run checklist after its certificate sheet opened and closed)]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# A mode ("--api-client DIR", "--previews DIR", ...) writes into its folder; otherwise the first argument is
# the picture of the main window.
MODE=""
if [[ "${1:-}" == --* ]]; then
    MODE="$1"
    OUT="${2:?$1 takes a folder}"
    shift 2
else
    OUT="${1:-$BUILD_DIR/screenshots/main-window.png}"
    shift || true
fi
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --target ostrevo_screenshot -j "${JOBS:-3}"
if [ -n "$MODE" ]; then
    mkdir -p "$OUT"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/screenshot/ostrevo_screenshot" "$MODE" "$OUT" "$@"
else
    mkdir -p "$(dirname "$OUT")"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/screenshot/ostrevo_screenshot" "$OUT" "$@"
fi
