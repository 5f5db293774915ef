#!/usr/bin/env bash
# How many short-lived clients the engine names: COUNT (300) curl processes, each one request on a connection
# of its own, through the engine to a local origin; first one after another (a quiet machine), then PARALLEL
# (16) at a time; then, with nginx installed, one after another to an origin that answers at once (a curl's
# connection then lasts about a millisecond). Prints "client_names_<kind>_named <percent> %" and the names
# seen, and the load average.
#   BUILD_DIR (build)  COUNT (300)  PARALLEL (16)  BEFORE_LIB (unset: a directory holding an older
#   libostrevo_core.so; the same rows then run against it first, as <kind>_before)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${BUILD_DIR:-$here/../build}"
host="$build/bench/bench_proxyhost"
count="${COUNT:-300}"
parallel="${PARALLEL:-16}"
need_tools curl python3 xargs
need_built "$host"

bench_work names-bench

echo hello >"$work/item"
python3 -m http.server --bind 127.0.0.1 0 --directory "$work" >"$work/origin.log" 2>&1 &
pids+=($!)
origin_port=""
for ((tick = 0; tick < 100; tick++)); do
    origin_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/origin.log" | head -1)
    [ -n "$origin_port" ] && break
    sleep 0.05
done
[ -n "$origin_port" ] || { echo "origin did not start" >&2; exit 1; }

# The fast origin: nginx answering from memory.
fast_port=""
if command -v nginx >/dev/null; then
    fast_port=$(free_port)
    {
        nginx_common fast
        echo "server { listen 127.0.0.1:$fast_port; location /item { return 200 \"hello\\n\"; } } }"
    } >"$work/fast.conf"
    nginx -p "$work" -c "$work/fast.conf" -g "daemon off;" 2>"$work/fast.log" &
    pids+=($!)
    for ((tick = 0; tick < 100; tick++)); do
        curl -s -o /dev/null "http://127.0.0.1:$fast_port/item" && break
        sleep 0.05
    done
fi

run_engine() { # suffix [library directory]
    local suffix=$1
    mkfifo "$work/engine$suffix.in" "$work/engine$suffix.out"
    LD_LIBRARY_PATH="${2:+$2${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}}${2:-${LD_LIBRARY_PATH:-}}" \
        "$host" <"$work/engine$suffix.in" >"$work/engine$suffix.out" &
    pids+=($!)
    exec 3>"$work/engine$suffix.in" 4<"$work/engine$suffix.out"
    engine_in=3
    read -r word engine_port <&4
    [ "$word" = port ] || { echo "engine did not start" >&2; exit 1; }

    # Every entry is pushed, with its name, within a second of the last request when the machine is quiet.
    named_share() { # kind
        local line
        sleep 1
        echo names >&3
        read -r line <&4
        echo "$line" | awk -v k="$1$suffix" '{ printf "client_names_%s_named %.1f %% (%s of %s)\n", k, ($4 > 0 ? 100 * $2 / $4 : 0), $2, $4 }'
        echo "client_names_$1${suffix}_names ${line#named * of * }"
        echo clear >&3
    }
    local url="http://127.0.0.1:$origin_port/item"
    for ((i = 0; i < count; i++)); do
        curl -s -o /dev/null -x "http://127.0.0.1:$engine_port" "$url"
    done
    named_share sequential
    seq "$count" | xargs -P "$parallel" -I{} curl -s -o /dev/null -x "http://127.0.0.1:$engine_port" "$url"
    named_share parallel
    if [ -n "$fast_port" ]; then
        for ((i = 0; i < count; i++)); do
            curl -s -o /dev/null -x "http://127.0.0.1:$engine_port" "http://127.0.0.1:$fast_port/item"
        done
        named_share sequential_fast
    fi
    echo quit >&3
    exec 3>&- 4<&-
    engine_in=""
}

echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "${BEFORE_LIB:-}" ] && run_engine _before "$BEFORE_LIB"
run_engine ""
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
