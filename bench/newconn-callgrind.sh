#!/usr/bin/env bash
# Instructions per new plain connection (a Connection: close GET in absolute form, 1 KiB answer from a local
# nginx origin), counted by callgrind in every thread of the engine, beside those of a one-process nginx reverse
# proxy (upstream keep-alive) doing the same work. Counts do not move with the machine's load as times do, so a
# change is judged by them while others build.
# Prints "newconn_instructions_per_request_<who> <n> count" for each engine thread kind (io, names, recorder,
# notifier: the app's copy of each push is in the notifier's count), their total, and nginx_proxy.
#   BUILD_DIR (build)  SECONDS_PER_RUN (10: under callgrind a few thousand requests)  CONNECTIONS (8)
#   KEEP (unset: a folder to keep the callgrind files in, for callgrind_annotate)
# Needs valgrind, nginx and wrk (bench/install-bench-deps.sh), and a built bench_proxyhost.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${BUILD_DIR:-$here/../build}"
host="$build/bench/bench_proxyhost"
secs="${SECONDS_PER_RUN:-10}"
conns="${CONNECTIONS:-8}"
need_tools valgrind callgrind_control nginx wrk python3
need_built "$host"

bench_work newconn-callgrind
origin_port=$(free_port)
proxy_port=$(free_port)
body=$(head -c 1024 /dev/zero | tr '\0' x)
{
    echo "worker_processes 1;"
    nginx_common origin
    echo "server { listen 127.0.0.1:$origin_port; keepalive_requests 1000000;"
    echo "location /item { default_type text/plain; return 200 \"$body\"; } } }"
} >"$work/origin.conf"
# One process, so that one callgrind file holds all of nginx's work.
{
    echo "master_process off;"
    nginx_common proxy
    echo "upstream origin { server 127.0.0.1:$origin_port; keepalive 64; keepalive_requests 1000000; }"
    echo "server { listen 127.0.0.1:$proxy_port; keepalive_requests 1000000;"
    echo "location / { proxy_pass http://origin; proxy_http_version 1.1; proxy_set_header Connection \"\"; } } }"
} >"$work/proxy.conf"
nginx -p "$work" -c "$work/origin.conf" -g "daemon off;" &
pids+=($!)
cat >"$work/absolute.lua" <<LUA
request = function() return wrk.format("GET", "http://127.0.0.1:$origin_port/item") end
LUA

# Counts only between the two calls: start-up, warm-up and shutdown stay out.
counted_load() { # pid url [lua]: requests completed while counting
    local args=(-t2 -c"$conns" -H "Connection: close")
    [ $# -gt 2 ] && args+=(-s "$3")
    wrk "${args[@]}" -d2s "$2" >/dev/null
    callgrind_control -i on "$1" >/dev/null 2>&1
    local n
    n=$(wrk "${args[@]}" -d"${secs}s" "$2" | awk '/requests in/ { print $1 }')
    callgrind_control -i off "$1" >/dev/null 2>&1
    echo "$n"
}
totals() { # callgrind file: its instruction count
    awk '/^totals:/ { print $2; exit }' "$1"
}

# The engine, every thread in a file of its own.
mkdir -p "$work/engine"
mkfifo "$work/engine.in" "$work/engine.out"
valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes \
    --callgrind-out-file="$work/engine/callgrind.out.%p" "$host" <"$work/engine.in" >"$work/engine.out" \
    2>"$work/engine.err" &
engine_pid=$!
pids+=("$engine_pid")
exec 3>"$work/engine.in" 4<"$work/engine.out"
read -r word engine_port <&4
[ "$word" = port ] || { echo "engine did not start" >&2; exit 1; }
engine_requests=$(counted_load "$engine_pid" "http://127.0.0.1:$engine_port/" "$work/absolute.lua")
echo quit >&3
wait "$engine_pid" || true
# Which thread a file is, by the function its work runs under.
declare -A sum=()
for f in "$work"/engine/callgrind.out.*-*; do
    n=$(totals "$f")
    [ "${n:-0}" -gt 0 ] || continue
    if grep -q 'Recorder::run()' "$f"; then kind=recorder
    elif grep -q 'Notifier::run()' "$f"; then kind=notifier
    elif grep -q 'ClientProcessMap::search()' "$f"; then kind=names
    elif grep -q 'ClientSession::run' "$f"; then kind=io
    else kind=other; fi
    sum[$kind]=$((${sum[$kind]:-0} + n))
done
total=0
for kind in io names recorder notifier other; do
    [ -n "${sum[$kind]:-}" ] || continue
    total=$((total + sum[$kind]))
    awk -v k="$kind" -v n="${sum[$kind]}" -v r="$engine_requests" \
        'BEGIN { printf "newconn_instructions_per_request_engine_%s %.0f count\n", k, n / r }'
done
awk -v n="$total" -v r="$engine_requests" \
    'BEGIN { printf "newconn_instructions_per_request_engine %.0f count\n", n / r }'

# nginx as a reverse proxy, stopped with QUIT so that callgrind writes its file.
mkdir -p "$work/nginx"
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/nginx/callgrind.out.%p" \
    nginx -p "$work" -c "$work/proxy.conf" -g "daemon off;" 2>"$work/nginx.err" &
nginx_pid=$!
pids+=("$nginx_pid")
for ((tick = 0; tick < 100; tick++)); do
    [ -s "$work/proxy.pid" ] && break
    sleep 0.1
done
nginx_requests=$(counted_load "$nginx_pid" "http://127.0.0.1:$proxy_port/item")
kill -QUIT "$nginx_pid"
wait "$nginx_pid" || true
awk -v n="$(totals "$work"/nginx/callgrind.out.*)" -v r="$nginx_requests" \
    'BEGIN { printf "newconn_instructions_per_request_nginx_proxy %.0f count\n", n / r }'
if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP"
    cp "$work"/engine/callgrind.out.* "$work"/nginx/callgrind.out.* "$KEEP"/
fi
