#!/usr/bin/env bash
# Runs a test inside a desktop session of its own: a private D-Bus session bus, dconf, and a temporary home,
# so the user's (or the machine's) real proxy settings are never touched.
set -euo pipefail
for tool in dbus-run-session gsettings dconf; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "missing $tool: run scripts/install-deps.sh" >&2
        exit 1
    fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-desktop-XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_RUNTIME_DIR="$home/runtime" XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=dconf
export QT_QPA_PLATFORM=offscreen OSTREVO_DATA_DIR="$home/data" OSTREVO_PORT=0
exec dbus-run-session -- "$@"
