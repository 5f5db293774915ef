#!/usr/bin/env bash
# `make install` into a temporary PREFIX: the programs run from there, the menu entry names them by full path,
# and the HAR and rule-pack types are claimed by the entry.
set -euo pipefail
build="$1"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for program in ostrevo ostrevo-helper; do
    [ -x "$prefix/bin/$program" ] || fail "$program not installed"
done
# ldd is read whole first: `grep -q` stopping early would end ldd with SIGPIPE and pipefail would call it a failure.
linked=$(ldd "$prefix/bin/ostrevo")
grep -q "libostrevo_core.so => $prefix/bin/../lib/" <<<"$linked" || fail "the app does not find its engine in PREFIX/lib"

entry="$prefix/share/applications/ostrevo.desktop"
[ -f "$entry" ] || fail "no menu entry"
grep -qx "Exec=\"$prefix/bin/ostrevo\" %F" "$entry" || fail "menu entry does not start the installed app with files"
grep -qx "Icon=ostrevo" "$entry" || fail "menu entry without icon"
grep -qx "MimeType=application/x-har+json;application/x-quenloft-rulepack;" "$entry" || fail "file types not claimed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/ostrevo.svg" ] || fail "icon not installed"

types="$prefix/share/mime/packages/ostrevo.xml"
grep -q '<glob pattern="\*.har"/>' "$types" || fail "no .har type"
grep -q '<glob pattern="\*.quenpack"/>' "$types" || fail "no rule-pack type"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry"
fi
echo "installed and checked under $prefix"
