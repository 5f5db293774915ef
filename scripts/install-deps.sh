#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and `make run` need; does nothing when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-declarative-dev qt6-multimedia-dev libqt6multimedia6 qt6-svg-dev libgl-dev
    libboost1.81-dev libssl-dev zlib1g-dev libbrotli-dev libre2-dev libqrencode-dev libsecret-1-dev
    nlohmann-json3-dev libsimdjson-dev libpsl-dev libgtest-dev libgmock-dev curl xvfb xauth zip unzip zbar-tools
    python3-websockets
    libglib2.0-bin dconf-service dconf-gsettings-backend dconf-cli gsettings-desktop-schemas dbus-daemon dbus-bin
    libnss3-tools chromium libkf5config-bin
)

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
