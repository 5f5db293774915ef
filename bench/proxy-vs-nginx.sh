#!/usr/bin/env bash
# Keep-alive 1 KiB GETs from wrk (2 threads, 32 connections), in one run on this machine:
#   direct to a local nginx origin, through a local nginx reverse proxy (4 workers, upstream keep-alive),
#   and through the engine with a traffic callback that copies every payload, as the app does.
# Rounds are interleaved and the median of each is printed as a ratio to direct. Then the engine's store is
# filled to FILL entries without bodies: RSS per entry, and the same three figures with the full store.
# Prints "<name> <value> <unit>" lines. Needs bench/install-bench-deps.sh and a built bench_proxyhost.
#   BUILD_DIR (build)  SECONDS_PER_RUN (5)  ROUNDS (3)  FILL (500000)  PERF (unset: 1 records a profile)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$here/../build}"
host="$build/bench/bench_proxyhost"
secs="${SECONDS_PER_RUN:-5}"
rounds="${ROUNDS:-3}"
fill="${FILL:-500000}"
for tool in nginx wrk python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run bench/install-bench-deps.sh" >&2; exit 1; }
done
[ -x "$host" ] || { echo "missing $host: cmake --build $build --target bench_proxyhost" >&2; exit 1; }

work="$(mktemp -d /tmp/ostrevo-nginx-bench.XXXXXX)"
pids=()
cleanup() {
    for conf in origin proxy; do
        [ -f "$work/$conf.pid" ] && kill "$(cat "$work/$conf.pid")" 2>/dev/null || true
    done
    [ -n "${engine_in:-}" ] && { echo quit >&3; } 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
origin_port=$(free_port)
proxy_port=$(free_port)
body=$(head -c 1024 /dev/zero | tr '\0' x)

common() {
    cat <<CONF
worker_processes 4;
pid $work/$1.pid;
error_log $work/$1.err warn;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/$1-body; proxy_temp_path $work/$1-proxy;
    fastcgi_temp_path $work/$1-fcgi; uwsgi_temp_path $work/$1-uwsgi; scgi_temp_path $work/$1-scgi;
CONF
}
{
    common origin
    cat <<CONF
    server {
        listen 127.0.0.1:$origin_port;
        keepalive_requests 1000000;
        location /item { default_type text/plain; return 200 "$body"; }
        location /empty { return 204; }
    }
}
CONF
} >"$work/origin.conf"
{
    common proxy
    cat <<CONF
    upstream origin { server 127.0.0.1:$origin_port; keepalive 64; keepalive_requests 1000000; }
    server {
        listen 127.0.0.1:$proxy_port;
        keepalive_requests 1000000;
        location / { proxy_pass http://origin; proxy_http_version 1.1; proxy_set_header Connection ""; }
    }
}
CONF
} >"$work/proxy.conf"
nginx -p "$work" -c "$work/origin.conf" -g "daemon on;"
nginx -p "$work" -c "$work/proxy.conf" -g "daemon on;"

# The engine, driven through two FIFOs (open in this shell, so command substitutions can use them too).
mkfifo "$work/engine.in" "$work/engine.out"
"$host" <"$work/engine.in" >"$work/engine.out" &
engine_pid=$!
pids+=("$engine_pid")
exec 3>"$work/engine.in" 4<"$work/engine.out"
engine_in=3
read -r word engine_port <&4
[ "$word" = port ] || { echo "engine did not start" >&2; exit 1; }
stats() { echo stats >&3; read -r line <&4; echo "$line"; }
# Pushes are paced by their own cost, so after a large store the next one may be seconds away. Given the push
# count read after the last change, this waits for a later push (none comes within 20 s when the last one
# already showed that change) and prints the stats then.
pushes_now() { stats | awk '{ print $4 }'; }
push_after() { # pushes read after the change
    local before=$1 now
    for ((tick = 0; tick < 40; tick++)); do
        sleep 0.5
        now=$(stats)
        [ "$(echo "$now" | awk '{ print $4 }')" -gt "$before" ] && break
    done
    echo "$now"
}

# wrk sends the target in absolute form to the engine, as a browser does to a proxy.
cat >"$work/absolute.lua" <<LUA
local target = "http://127.0.0.1:$origin_port" .. (os.getenv("WRK_PATH") or "/item")
request = function() return wrk.format("GET", target) end
LUA

rate() { # url [lua]
    local args=(-t2 -c32 -d"${secs}s" "$1")
    [ $# -gt 1 ] && args=(-s "$2" "${args[@]}")
    wrk "${args[@]}" | awk '/^Requests\/sec:/ { print int($2) }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() { # label
    local d=() r=() e=()
    for ((i = 0; i < rounds; i++)); do
        # Rotate the order so no kind always runs first.
        for k in $(printf '%s\n' direct proxy engine | awk -v s=$i '{ a[NR] = $0 } END { for (j = 0; j < 3; j++) print a[(j + s) % 3 + 1] }'); do
            case $k in
            direct) d+=("$(rate "http://127.0.0.1:$origin_port/item")") ;;
            proxy) r+=("$(rate "http://127.0.0.1:$proxy_port/item")") ;;
            engine) e+=("$(rate "http://127.0.0.1:$engine_port/" "$work/absolute.lua")") ;;
            esac
        done
    done
    local dm rm em
    dm=$(printf '%s\n' "${d[@]}" | median)
    rm=$(printf '%s\n' "${r[@]}" | median)
    em=$(printf '%s\n' "${e[@]}" | median)
    echo "${1}_direct $dm req/s"
    echo "${1}_nginx_proxy $rm req/s"
    echo "${1}_engine $em req/s"
    awk -v d="$dm" -v r="$rm" -v e="$em" -v l="$1" 'BEGIN {
        printf "%s_nginx_proxy_ratio %.2f x direct\n", l, r / d
        printf "%s_engine_ratio %.2f x direct\n", l, e / d }'
    echo "${1}_runs direct=${d[*]} proxy=${r[*]} engine=${e[*]}"
}

echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
echo clear >&3
measure empty_store

# Fill without bodies (204), then measure again with every entry still stored.
echo clear >&3
push_after "$(pushes_now)" >/dev/null
# A clear keeps small amounts of freed memory for reuse; given back first, the store's own size shows.
echo trim >&3
base=$(stats)
base_rss=$(echo "$base" | awk '{ print $8 }')
while :; do
    WRK_PATH=/empty wrk -t2 -c32 -d5s -s "$work/absolute.lua" "http://127.0.0.1:$engine_port/" >/dev/null
    full=$(push_after "$(pushes_now)")
    [ "$(echo "$full" | awk '{ print $2 }')" -ge "$fill" ] && break
done
echo "store_entries $(echo "$full" | awk '{ print $2 }') count"
echo "store_payload $(echo "$full" | awk '{ printf "%.1f", $6 / 1048576 }') MB"
echo "$full $base_rss" | awk '{ printf "store_rss_per_entry %.0f bytes\n", ($8 - $9) / $2 }'
measure full_store
if [ -n "${PERF:-}" ] && command -v perf >/dev/null; then
    # The engine alone under load, full store: where its time goes.
    perf record -F 999 -g -p "$engine_pid" -o "$work/perf.data" -- sleep "$secs" >/dev/null 2>&1 &
    perf_pid=$!
    rate "http://127.0.0.1:$engine_port/" "$work/absolute.lua" >/dev/null
    wait "$perf_pid" || true
    out="${PERF_OUT:-/tmp/ostrevo-engine-perf.txt}"
    perf report -i "$work/perf.data" --no-children --percent-limit 0.7 --stdio -g none 2>/dev/null |
        grep -v '^$' >"$out" || true
    perf report -i "$work/perf.data" --children --percent-limit 3 --stdio -g caller,0.5,callee,function,percent \
        2>/dev/null | grep -v '^$' >"$out.callers" || true
    echo "perf_report $out file"
fi
echo "pushes $(stats | awk '{ print $4 }') count"
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
