#!/usr/bin/env bash
# How long a quit takes on a GNOME-like desktop: the app is launched in a D-Bus session, home and dconf of
# its own (the machine's settings are never touched), left until the desktop's proxy points at it, then sent
# SIGTERM; the time from the signal until the process is gone is printed for each run, then the median.
#   bench/desktop-quit-time.sh build/OstrevoApp/ostrevo [runs]
# Offscreen unless QT_QPA_PLATFORM says otherwise (xvfb-run -a env QT_QPA_PLATFORM=xcb bench/...).
set -euo pipefail
app=$(realpath "$1")
runs=${2:-7}
if [ -z "${OSTREVO_QUIT_BENCH_INNER:-}" ]; then
    home=$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-quit-XXXXXX")
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/.config" "$home/runtime"
    chmod 700 "$home/runtime"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    export XDG_RUNTIME_DIR="$home/runtime" XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=dconf
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} OSTREVO_DATA_DIR="$home/data" OSTREVO_PORT=0 OSTREVO_QUIT_BENCH_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi

pointsHere() {
    [ "$(gsettings get org.gnome.system.proxy mode)" = "'manual'" ] &&
        [ "$(gsettings get org.gnome.system.proxy.https port)" = "9090" ]
}

times=()
for ((i = 1; i <= runs; i++)); do
    # A user with their own proxy, as the desktop keeps it between runs.
    gsettings set org.gnome.system.proxy mode "'auto'"
    gsettings set org.gnome.system.proxy autoconfig-url "'http://wpad.example/proxy.pac'"
    gsettings set org.gnome.system.proxy.http host "'corp-proxy.example'"
    gsettings set org.gnome.system.proxy.http port 3128
    "$app" >/dev/null 2>&1 &
    pid=$!
    for ((wait = 0; wait < 600; wait++)); do
        pointsHere && break
        sleep 0.1
    done
    pointsHere || { echo "the app did not point the desktop at itself" >&2; kill -9 "$pid"; exit 1; }
    start=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid" || true
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    [ "$(gsettings get org.gnome.system.proxy mode)" = "'auto'" ] || echo "run $i: the user's mode was not put back" >&2
    echo "quit_ms_run$i $ms ms"
    times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
min=$(printf '%s\n' "${times[@]}" | sort -n | head -1)
max=$(printf '%s\n' "${times[@]}" | sort -n | tail -1)
echo "gnome_quit_median $median ms"
echo "gnome_quit_range $min-$max ms"
