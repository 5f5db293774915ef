#!/usr/bin/env bash
# `make install` into a temporary PREFIX: the programs run from there, the menu entry names them by full path,
# and the HAR and rule-pack types are claimed by the entry.
set -euo pipefail
build="$1"
source=$(cd "$(dirname "$0")/../.." && pwd)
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
grep -qx "Name=Quenloft" "$entry" || fail "menu entry does not name the app as its windows do"
grep -qx "MimeType=application/x-har+json;application/x-quenloft-rulepack;" "$entry" || fail "file types not claimed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/ostrevo.svg" ] || fail "icon not installed"

types="$prefix/share/mime/packages/ostrevo.xml"
grep -q '<glob pattern="\*.har"/>' "$types" || fail "no .har type"
grep -q '<glob pattern="\*.quenpack"/>' "$types" || fail "no rule-pack type"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry"
fi

# Installing is not testing: `make install` asks for the runtime and the build's packages, never the test set.
install_deps=$(make -n --no-print-directory -C "$source" install BUILD_DIR="$build" PREFIX="$prefix" | grep install-deps.sh) ||
    fail "make install does not install what it needs"
[[ "$install_deps" != *test* ]] || fail "make install installs the test packages: $install_deps"
sets=$(bash "$source/scripts/install-deps.sh" --list $(sed 's/.*install-deps.sh//' <<<"$install_deps"))
for tool in chromium libgtest-dev xvfb zbar-tools; do
    ! grep -qx "$tool" <<<"$sets" || fail "make install would install $tool"
done
for runtime in libsecret-1-0 libnss3-tools qt6-qpa-plugins libqt6widgets6; do
    grep -qx "$runtime" <<<"$sets" || fail "make install would not install $runtime"
done

# The helper pkexec runs as root: installed by root, root's, and writable by root alone.
helper_dir="$prefix/libexec/ostrevo"
if [ "$(id -u)" -eq 0 ]; then
    make -s -C "$source" install-helper BUILD_DIR="$build" HELPER_DIR="$helper_dir" >/dev/null
    for path in "$helper_dir" "$helper_dir/ostrevo-helper"; do
        [ "$(stat -c '%u %a' "$path")" = "0 755" ] || fail "$path is not root's alone: $(stat -c '%U %a' "$path")"
    done
    if command -v readelf >/dev/null 2>&1 && readelf -d "$helper_dir/ostrevo-helper" | grep -q 'R\(UN\)\?PATH'; then
        fail "the helper loads libraries from a folder of the build"
    fi
    if id nobody >/dev/null 2>&1 && command -v runuser >/dev/null 2>&1; then
        refused=$(runuser -u nobody -- make -s -C "$source" install-helper BUILD_DIR="$build" \
            HELPER_DIR="$prefix/other" 2>&1) && fail "a user could install the helper"
        grep -q "sudo make install-helper" <<<"$refused" || fail "no word on how to install the helper: $refused"
        [ ! -e "$prefix/other" ] || fail "a user's install-helper left files"
    fi
fi
echo "installed and checked under $prefix"
