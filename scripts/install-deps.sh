#!/usr/bin/env bash
# Installs the Debian packages of the sets named (default: all of them); does nothing when all are there.
#   runtime  what the installed application runs with: Qt's libraries, the keyring, certutil, the desktop's
#            proxy tools, curl and zip
#   build    the compiler and the libraries' headers
#   test     what only the tests and `make run` without a display use: GoogleTest, Xvfb, a browser, a
#            desktop session of their own, the font files the drawing tests draw with
# With --list, prints the packages of the sets instead.
set -euo pipefail

runtime=(
    libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6qml6 libqt6multimedia6
    libqt6multimediawidgets6 libqt6svg6 qt6-qpa-plugins libsecret-1-0
    libglib2.0-0 libnss3-tools libglib2.0-bin libkf5config-bin dbus-bin curl zip unzip
)
build=(
    build-essential cmake ninja-build ccache pkg-config lld
    qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
    libboost1.81-dev libssl-dev zlib1g-dev libbrotli-dev libre2-dev libqrencode-dev libsecret-1-dev libglib2.0-dev
    nlohmann-json3-dev libsimdjson-dev libpsl-dev
)
test=(
    libgtest-dev libgmock-dev xvfb xauth zbar-tools python3-websockets
    dconf-service dconf-gsettings-backend dconf-cli gsettings-desktop-schemas dbus-daemon chromium
    fonts-dejavu-core
)

list=false
if [ "${1:-}" = "--list" ]; then
    list=true
    shift
fi
sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then
    sets=(runtime build test)
fi
packages=()
for set in "${sets[@]}"; do
    case "$set" in
    runtime) packages+=("${runtime[@]}") ;;
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *) echo "unknown set: $set (runtime, build or test)" >&2; exit 2 ;;
    esac
done
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
