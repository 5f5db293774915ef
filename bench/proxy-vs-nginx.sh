#!/usr/bin/env bash
# The engine beside nginx doing the same work, in one run on this machine; every figure is also a ratio.
#   plain:   keep-alive 1 KiB GETs from wrk (LOAD_THREADS threads, CONNECTIONS): direct to a local nginx origin,
#            through a local nginx reverse proxy (4 workers, upstream keep-alive), and through the engine
#            with a traffic callback that copies every payload, as the app does.
#   hooks:   the same through the engine with script hooks registered that no script acts on, beside none:
#            every exchange handed to the hooks, and the hooks given the scripts' URL patterns (none match).
#   latency: median of one keep-alive connection (wrk --latency): direct, nginx proxy, engine.
#   tls:     keep-alive 1 KiB HTTPS GETs (bench_proxyload, LOAD_THREADS, CONNECTIONS): direct to an nginx
#            TLS origin, through an nginx TLS-terminating proxy re-encrypting to that origin, and through an
#            intercepted CONNECT tunnel of the engine (which does the same).
#   newconn: a new connection per request (Connection: close, LOAD_THREADS, CONNECTIONS): plain 1 KiB GETs from
#            wrk direct, through the nginx reverse proxy and through the engine; then HTTPS GETs with a full
#            handshake each (bench_proxyload https ... new) direct to the nginx TLS origin, through the nginx TLS
#            proxy and through a new intercepted CONNECT tunnel of the engine, its leaf certificate made before;
#            the proxies on one CPU for these rows (NEWCONN_TLS_PROXY_CPUS; the engines started again there, as
#            they run on one CPU), the load and origin on the others.
#   ws:      1 KiB WebSocket echo round trips (CONNECTIONS, LOAD_THREADS client and origin threads):
#            direct, through nginx (Upgrade headers), through the engine with frame capture.
#   big:     one 50 MB download with curl: direct, nginx proxy, engine (which keeps the first 16 MiB).
# Each rate row ends with <label>_generator_headroom: the direct rate over the fastest proxy's; under 1.5 the
# row shows the load generator's limit rather than the proxies'. So that it does not, the proxies under test
# (nginx proxy, engine) share PROXY_CPUS and everything else (load, origins) runs on LOAD_CPUS: by default the
# first two CPUs this script may use, and the rest.
# Rounds are interleaved and the median of each is printed. Then the engine's store is filled to FILL
# entries without bodies: RSS per entry, and the plain figures with the full store.
# Prints "<name> <value> <unit>" lines; "load_<section>" gives the machine's load average before each. Each
# round of a plain row through a proxy also prints "# cpu_per_request_us <proxy> <value>": the CPU time (user
# and system) the proxy's processes used in that round over its requests, with no probe attached; each round of
# a TLS row through a proxy prints that and "# cpu_share <proxy> <CPUs>", the CPUs' worth it used meanwhile.
# Needs bench/install-bench-deps.sh and built bench_proxyhost and bench_proxyload.
#   BENCH_NICE (-10: the weight of the run's own session against others'; empty: none)
#   BUILD_DIR (build)  SECONDS_PER_RUN (5)  ROUNDS (3)  LOAD_THREADS (twice LOAD_CPUS' count, or 2)
#   CONNECTIONS (32)  PROXY_CPUS, LOAD_CPUS (taskset lists; both empty: nothing pinned)  FILL (500000; 0 skips)
#   NEWCONN_TLS_PROXY_CPUS (the first of PROXY_CPUS: where the proxies run for the new TLS connection rows)
#   PERF (unset: 1 records a profile)  ONLY (unset: a space-separated list of sections to run: plain hooks
#   latency tls newconn ws big full; newconn_tls runs the new TLS connection rows of newconn alone)
#   BEFORE (unset: a directory holding an older bench_proxyhost; the plain, latency, tls, ws, big and full
#   sections then run it too, as engine_before, so that old and new engine are compared in one run; its
#   libostrevo_core.so beside it)  PERF_STAT (unset: 1 adds, after the plain and the latency rows, the CPU time,
#   context switches, migrations, page faults and system calls per request of each engine process under the same
#   load (CONNECTIONS, then one), from perf stat, and the same for the nginx proxy's workers under CONNECTIONS;
#   after the tls rows and the new TLS connection rows, the CPU time, context switches and connections opened
#   (to the origin: upstream_connects) per request of the nginx TLS proxy's workers and of each engine; after the ws rows, the CPU time, context switches and system calls per echoed message of the
#   nginx proxy's workers and of each engine)  SYSCALL_KINDS (unset: 1 adds to those PERF_STAT rows of the
#   plain, latency and newconn sections the system calls per request by kind, and each engine's CPU per request
#   by thread kind (I/O, names, recorder, notifier), for comparing the proxies call by call)
set -euo pipefail
# The scheduler shares CPU time between sessions first (autogroups): every process here runs in one session, the
# proxies with their load, so that neither takes the other's part; but against the sessions of others who build
# meanwhile, that one part set the rates (proxies held to under a CPU of their two), not the proxies' cost. The
# run takes a session of its own whose weight is raised by BENCH_NICE (-10; empty leaves the session as it is),
# for as long as it runs.
bench_nice="${BENCH_NICE--10}"
if [ -n "$bench_nice" ] && [ -z "${OSTREVO_BENCH_SESSION:-}" ] && command -v setsid >/dev/null; then
    OSTREVO_BENCH_SESSION=1 exec setsid -w bash "$0" "$@"
fi
if [ -n "$bench_nice" ] && [ -n "${OSTREVO_BENCH_SESSION:-}" ]; then
    if echo "$bench_nice" 2>/dev/null >/proc/self/autogroup; then
        echo "bench_session_nice $bench_nice"
    else
        echo "bench_session_nice 0 (could not set $bench_nice)"
    fi
fi
# The script's own output, for lines printed from inside a command substitution.
exec 8>&1

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${BUILD_DIR:-$here/../build}"
host="$build/bench/bench_proxyhost"
load="$build/bench/bench_proxyload"
secs="${SECONDS_PER_RUN:-5}"
rounds="${ROUNDS:-3}"
fill="${FILL:-500000}"
conns="${CONNECTIONS:-32}"
# The proxies measured get CPUs of their own, so the load and the origins cannot take their time (nor they the
# load's): without that, every proxy shows the generator's limit.
mine=$(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
read -ra my_cpus <<<"$mine"
if [ -z "${PROXY_CPUS+set}" ] && [ -z "${LOAD_CPUS+set}" ] && [ ${#my_cpus[@]} -ge 4 ]; then
    PROXY_CPUS="${my_cpus[0]},${my_cpus[1]}"
    LOAD_CPUS=$(IFS=,; echo "${my_cpus[*]:2}")
fi
proxy_cpus="${PROXY_CPUS:-}"
load_cpus="${LOAD_CPUS:-}"
# Prefixes, not functions: a process started in the background with one keeps its own pid in $!.
on_proxy=()
on_load=()
[ -n "$proxy_cpus" ] && on_proxy=(taskset -c "$proxy_cpus")
[ -n "$load_cpus" ] && on_load=(taskset -c "$load_cpus")
cpu_count() { # taskset list -> count
    python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$1"
}
# Threads of wrk, of the HTTPS and WebSocket load and of the echo origin: enough that they outrun the proxies,
# two for each of the load's CPUs, as on a machine others build on the scheduler shares CPU time by thread.
if [ -n "$load_cpus" ]; then default_threads=$((2 * $(cpu_count "$load_cpus"))); else default_threads=2; fi
load_threads="${LOAD_THREADS:-$default_threads}"
export OSTREVO_LOAD_THREADS="$load_threads"
# nginx (from Debian), wrk and perf are set up here when missing: the rows compare against them.
for tool in nginx wrk; do
    command -v "$tool" >/dev/null || { bash "$here/install-bench-deps.sh" >&2; break; }
done
for tool in nginx wrk python3 curl openssl; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run bench/install-bench-deps.sh" >&2; exit 1; }
done
before_host="${BEFORE:+$BEFORE/bench_proxyhost}"
need_built "$host" "$load" ${before_host:+"$before_host"}
only="${ONLY:-plain hooks latency tls newconn ws big full}"
section() { [[ " $only " == *" $1 "* ]] && echo "load_$1 $(cut -d' ' -f1-3 /proc/loadavg)"; }

bench_work nginx-bench
bench_stop() {
    for conf in origin proxy; do
        [ -f "$work/$conf.pid" ] && kill "$(cat "$work/$conf.pid")" 2>/dev/null || true
    done
    [ -n "${before_in:-}" ] && { echo quit >&6; } 2>/dev/null || true
    [ -n "${ws_in:-}" ] && { exec 5>&-; } 2>/dev/null || true
}

origin_port=$(free_port)
proxy_port=$(free_port)
tls_origin_port=$(free_port)
tls_proxy_port=$(free_port)
body=$(head -c 1024 /dev/zero | tr '\0' x)
head -c 50000000 /dev/zero >"$work/big.bin"

# One self-signed certificate for localhost serves both TLS servers; the engine trusts it as an extra anchor.
# ECDSA P-256, as the engine's leaves: a handshake per request then costs the TLS servers what it costs the
# engine, and the new-connection rows measure the proxies rather than the origin's signing.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
    -keyout "$work/tls.key" \
    -out "$work/tls.crt" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -addext "basicConstraints=critical,CA:TRUE" >/dev/null 2>&1
# The nginx TLS proxy presents what the engine presents to its clients: a P-256 leaf issued by an RSA-2048 CA,
# sent with that CA. A client decodes both certificates, and decoding one costs it about what checking the
# signature does: with a lone certificate, the load would do less per handshake through nginx than through
# the engine.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench CA" -keyout "$work/ca.key" -out "$work/ca.crt" \
    -addext "basicConstraints=critical,CA:TRUE" >/dev/null 2>&1
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
    -keyout "$work/leaf.key" -out "$work/leaf.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$work/leaf.ext"
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/leaf.ext" -out "$work/leaf.crt" >/dev/null 2>&1
cat "$work/leaf.crt" "$work/ca.crt" >"$work/chain.crt"

# The WebSocket echo origin, kept open through a FIFO.
mkfifo "$work/ws.in" "$work/ws.out"
"${on_load[@]}" "$load" ws-origin <"$work/ws.in" >"$work/ws.out" &
pids+=($!)
exec 5>"$work/ws.in"
ws_in=5
read -r word ws_port <"$work/ws.out"
[ "$word" = port ] || { echo "WebSocket origin did not start" >&2; exit 1; }

common() { # name
    echo "worker_processes 4;"
    nginx_common "$1"
    cat <<CONF
    # TLS 1.3 as the engine and browsers speak it: this nginx's own default stops at TLS 1.2, whose full
    # handshake costs a server less than TLS 1.3's (no key schedule of its own, one session ticket).
    ssl_protocols TLSv1.2 TLSv1.3;
    # One TLS 1.3 session ticket per connection, as the engine sends (the library's default is two).
    ssl_conf_command NumTickets 1;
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
        location = /big { default_type application/octet-stream; alias $work/big.bin; }
    }
    server {
        listen 127.0.0.1:$tls_origin_port ssl;
        ssl_certificate $work/tls.crt; ssl_certificate_key $work/tls.key;
        keepalive_requests 1000000;
        location /item { default_type text/plain; return 200 "$body"; }
    }
}
CONF
} >"$work/origin.conf"
{
    common proxy
    cat <<CONF
    upstream origin { server 127.0.0.1:$origin_port; keepalive 64; keepalive_requests 1000000; }
    upstream tls_origin { server 127.0.0.1:$tls_origin_port; keepalive 64; keepalive_requests 1000000; }
    upstream ws_origin { server 127.0.0.1:$ws_port; }
    server {
        listen 127.0.0.1:$proxy_port;
        keepalive_requests 1000000;
        location / { proxy_pass http://origin; proxy_http_version 1.1; proxy_set_header Connection ""; }
        # Relayed as it arrives, as the engine streams it (no temporary file).
        location = /big {
            proxy_pass http://origin; proxy_http_version 1.1; proxy_set_header Connection "";
            proxy_buffering off;
        }
        location /echo {
            proxy_pass http://ws_origin; proxy_http_version 1.1;
            proxy_set_header Upgrade \$http_upgrade; proxy_set_header Connection "upgrade";
            proxy_read_timeout 1h;
        }
    }
    # Terminates TLS and re-encrypts to the TLS origin, as interception does.
    server {
        listen 127.0.0.1:$tls_proxy_port ssl;
        ssl_certificate $work/chain.crt; ssl_certificate_key $work/leaf.key;
        keepalive_requests 1000000;
        location / {
            proxy_pass https://tls_origin; proxy_http_version 1.1; proxy_set_header Connection "";
            proxy_ssl_session_reuse on; proxy_ssl_server_name on; proxy_ssl_name localhost;
            proxy_ssl_protocols TLSv1.2 TLSv1.3;
        }
    }
}
CONF
} >"$work/proxy.conf"
# Not daemons: every process here stays in this session, so that where the scheduler shares CPU time between
# sessions, the proxies and the load share one part alike.
"${on_load[@]}" nginx -p "$work" -c "$work/origin.conf" -g "daemon off;" &
"${on_proxy[@]}" nginx -p "$work" -c "$work/proxy.conf" -g "daemon off;" &
for conf in origin proxy; do
    for ((tick = 0; tick < 100; tick++)); do
        [ -s "$work/$conf.pid" ] && break
        sleep 0.05
    done
done

# The engine, driven through two FIFOs (open in this shell, so command substitutions can use them too).
# Started with the CPUs it is to run on: it makes an I/O thread per CPU it may use, so a process moved to fewer
# CPUs later keeps threads that take turns on them.
mkfifo "$work/engine.in" "$work/engine.out"
start_engine() { # [cpu-prefix...]
    OSTREVO_EXTRA_CA_FILE="$work/tls.crt" "$@" "$host" <"$work/engine.in" >"$work/engine.out" &
    engine_pid=$!
    pids+=("$engine_pid")
    exec 3>"$work/engine.in" 4<"$work/engine.out"
    engine_in=3
    read -r word engine_port <&4
    [ "$word" = port ] || { echo "engine did not start" >&2; exit 1; }
    echo 'mitm {"mode":"include_only","patterns":["localhost"]}' >&3
}
start_engine "${on_proxy[@]}"
stats() { # [kind]
    if [ "${1:-engine}" = engine_before ]; then echo stats >&6; read -r line <&7; else echo stats >&3; read -r line <&4; fi
    echo "$line"
}
# The older engine, when given, driven the same way through descriptors 6 and 7.
engines=(engine)
start_before() { # [cpu-prefix...]
    LD_LIBRARY_PATH="$BEFORE${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" OSTREVO_EXTRA_CA_FILE="$work/tls.crt" \
        "$@" "$before_host" <"$work/before.in" >"$work/before.out" &
    before_pid=$!
    pids+=("$before_pid")
    exec 6>"$work/before.in" 7<"$work/before.out"
    before_in=6
    read -r word before_port <&7
    [ "$word" = port ] || { echo "older engine did not start" >&2; exit 1; }
    echo 'mitm {"mode":"include_only","patterns":["localhost"]}' >&6
}
if [ -n "$before_host" ]; then
    mkfifo "$work/before.in" "$work/before.out"
    start_before "${on_proxy[@]}"
    engines=(engine_before engine)
fi
# Stops the engines and starts them again on the given CPUs (an empty store, new ports).
restart_engines() { # [cpu-prefix...]
    echo quit >&3
    wait "$engine_pid" 2>/dev/null || true
    exec 3>&- 4<&-
    if [ -n "$before_host" ]; then
        echo quit >&6
        wait "$before_pid" 2>/dev/null || true
        exec 6>&- 7<&-
    fi
    local kept=() p
    for p in "${pids[@]}"; do [ "$p" = "$engine_pid" ] || [ "$p" = "${before_pid:-}" ] || kept+=("$p"); done
    pids=("${kept[@]}")
    start_engine "$@"
    [ -z "$before_host" ] || start_before "$@"
}
# Sends a command to the engine a kind names.
tell() { # kind command
    if [ "$1" = engine_before ]; then echo "$2" >&6; else echo "$2" >&3; fi
}
port_of() { if [ "$1" = engine_before ]; then echo "$before_port"; else echo "$engine_port"; fi; }
# Pushes are paced by their own cost, so after a large store the next one may be seconds away. Given the push
# count read after the last change, this waits for a later push (none comes within 20 s when the last one
# already showed that change) and prints the stats then.
pushes_now() { stats "${1:-engine}" | awk '{ print $4 }'; }
push_after() { # pushes read after the change, [kind]
    local before=$1 now
    for ((tick = 0; tick < 40; tick++)); do
        sleep 0.5
        now=$(stats "${2:-engine}")
        [ "$(echo "$now" | awk '{ print $4 }')" -gt "$before" ] && break
    done
    echo "$now"
}

# wrk sends the target in absolute form to the engine, as a browser does to a proxy.
cat >"$work/absolute.lua" <<LUA
local target = "http://127.0.0.1:$origin_port" .. (os.getenv("WRK_PATH") or "/item")
request = function() return wrk.format("GET", target) end
LUA

# Extra wrk arguments of the section running (newconn: Connection: close).
wrk_extra=()
wrk_run() { # url [lua]: wrk's report
    local args=(-t"$load_threads" -c"$conns" -d"${secs}s" ${wrk_extra[@]+"${wrk_extra[@]}"} "$1")
    [ $# -gt 1 ] && args=(-s "$2" "${args[@]}")
    "${on_load[@]}" wrk "${args[@]}"
}
rate() { # url [lua]
    wrk_run "$@" | awk '/^Requests\/sec:/ { print int($2) }'
}
# Clock ticks of CPU (user and system) the processes have used so far, their ended threads included.
cpu_ticks() { # pid...
    local t=0 p
    for p in "$@"; do
        [ -r "/proc/$p/stat" ] && t=$((t + $(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$p/stat")))
    done
    echo "$t"
}
ticks_per_second=$(getconf CLK_TCK)
# The processes that do a proxy's work: the nginx proxy's workers, or an engine.
proxy_pids() { # kind
    case $1 in
    nginx_proxy) pgrep -P "$(cat "$work/proxy.pid")" | tr '\n' ' ' ;;
    engine_before) echo "$before_pid" ;;
    *) echo "$engine_pid" ;;
    esac
}
# rate through a proxy, which also prints (as a comment, on the script's own output) the CPU the proxy used in
# that round per request: what it costs without a probe attached.
proxy_rate() { # kind url [lua]
    local kind=$1 pids start report
    shift
    read -ra pids <<<"$(proxy_pids "$kind")"
    start=$(cpu_ticks "${pids[@]}")
    report=$(wrk_run "$@")
    echo "$report" | awk -v k="$kind" -v t=$(($(cpu_ticks "${pids[@]}") - start)) -v hz="$ticks_per_second" '
        / requests in / { n = $1 }
        END { if (n > 0) printf "# cpu_per_request_us %s %.1f\n", k, t * 1e6 / hz / n }' >&8
    echo "$report" | awk '/^Requests\/sec:/ { print int($2) }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Rotates the order of kinds with the round, so no kind always runs first.
rotated() { # round kind...
    local s=$1
    shift
    printf '%s\n' "$@" | awk -v s="$s" '{ a[NR] = $0 } END { for (j = 0; j < NR; j++) print a[(j + s) % NR + 1] }'
}
# Prints "<label>_<kind> <median> <unit>" for each kind, "<label>_<kind>_ratio" against the first kind (and
# "<label>_<kind>_vs_<second>" of the last kind against the second), and the runs. measure_one <kind> prints
# one figure.
compare() { # label unit kind...
    local label=$1 unit=$2
    shift 2
    local kinds=("$@")
    declare -A runs=()
    for ((i = 0; i < rounds; i++)); do
        for k in $(rotated "$i" "${kinds[@]}"); do
            runs[$k]+="$(measure_one "$k") "
        done
    done
    declare -A med=()
    for k in "${kinds[@]}"; do
        med[$k]=$(printf '%s\n' ${runs[$k]} | median)
        echo "${label}_$k ${med[$k]} $unit"
    done
    local first=${kinds[0]} last=${kinds[-1]}
    for k in "${kinds[@]:1}"; do
        awk -v a="${med[$k]}" -v b="${med[$first]}" -v n="${label}_${k}_ratio" -v f="$first" \
            'BEGIN { printf "%s %.2f x %s\n", n, (b > 0 ? a / b : 0), f }'
    done
    if [ ${#kinds[@]} -gt 2 ]; then
        awk -v a="${med[$last]}" -v b="${med[${kinds[1]}]}" -v n="${label}_${last}_vs_${kinds[1]}" \
            -v f="${kinds[1]}" 'BEGIN { printf "%s %.2f x %s\n", n, (b > 0 ? a / b : 0), f }'
    fi
    # A rate row compares proxies only when the load generator and the origin alone go well past the
    # fastest of them; otherwise every proxy shows the generator's limit.
    if [ "$first" = direct ] && [[ "$unit" == */s ]]; then
        local fastest=0
        for k in "${kinds[@]:1}"; do
            [ "${med[$k]:-0}" -gt "$fastest" ] && fastest=${med[$k]}
        done
        awk -v d="${med[$first]}" -v p="$fastest" -v n="${label}_generator_headroom" 'BEGIN {
            h = p > 0 ? d / p : 0
            printf "%s %.2f x fastest proxy (%s)\n", n, h, (h >= 1.5 ? "proxy-bound" : "NOT proxy-bound: under 1.5")
        }'
    fi
    local line="${label}_runs" vals
    for k in "${kinds[@]}"; do
        vals=$(echo ${runs[$k]} | tr ' ' ,)
        line+=" $k=$vals"
    done
    echo "$line"
}

measure() { # label: plain keep-alive through the three
    measure_one() {
        case $1 in
        direct) rate "http://127.0.0.1:$origin_port/item" ;;
        nginx_proxy) proxy_rate nginx_proxy "http://127.0.0.1:$proxy_port/item" ;;
        engine*)
            proxy_rate "$1" "http://127.0.0.1:$(port_of "$1")/" "$work/absolute.lua"
            if [ "$label" = empty_store ]; then tell "$1" clear; fi
            ;;
        esac
    }
    local label=$1
    compare "$1" req/s direct nginx_proxy "${engines[@]}"
}

# One plain load on one engine with perf stat attached: what each request costs that process.
per_request() { # pids port label [connections] [lua]
    local reqs stat_pid conns=${4:-$conns} lua=${5:-$work/absolute.lua}
    local events=task-clock,context-switches,cpu-migrations,page-faults,raw_syscalls:sys_enter
    [ -n "${SYSCALL_KINDS:-}" ] && events+=',syscalls:sys_enter_*'
    perf stat --per-thread -e "$events" -x, -o "$work/stat.$3" -p "$1" -- sleep "$secs" >/dev/null 2>&1 &
    stat_pid=$!
    reqs=$("${on_load[@]}" wrk -t$((conns < load_threads ? conns : load_threads)) -c"$conns" -d"${secs}s" \
        ${wrk_extra[@]+"${wrk_extra[@]}"} -s "$lua" "http://127.0.0.1:$2/" |
        awk '/requests in/ { print $1 }')
    wait "$stat_pid" || true
    # Per thread ("<name>-<tid>,<value>,<unit>,<event>,..."), added up; the engine's own threads beside its I/O
    # threads (recorder, notifier) are also shown apart, as nginx has nothing like them.
    awk -F, -v r="$reqs" -v l="$3" -v kinds="${SYSCALL_KINDS:-}" '
        $1 ~ /^#/ || NF < 4 { next }
        { sum[$4] += $2 }
        $4 == "task-clock" && $1 ~ /^ostrevo-(record|notify)-/ { side += $2 }
        # The thread name without its id: ostrevo-io, ostrevo-names, ...
        $4 == "task-clock" && $1 ~ /^ostrevo-/ { t = $1; sub(/-[0-9]+$/, "", t); thread[t] += $2 }
        END {
            if (kinds != "") {
                for (e in sum)
                    if (e ~ /^syscalls:sys_enter_/ && sum[e] / r >= 0.005) {
                        k = e
                        sub(/^syscalls:sys_enter_/, "", k)
                        printf "%s_syscalls_%s_per_request %.3f count\n", l, k, sum[e] / r
                    }
                for (t in thread) {
                    n = t
                    gsub(/-/, "_", n)
                    printf "%s_%s_cpu_per_request %.1f us\n", l, n, thread[t] * 1000 / r
                }
            }
            printf "%s_cpu_per_request %.1f us\n", l, sum["task-clock"] * 1000 / r
            if (side > 0) printf "%s_recorder_notifier_cpu_per_request %.1f us\n", l, side * 1000 / r
            printf "%s_context_switches_per_request %.3f count\n", l, sum["context-switches"] / r
            printf "%s_migrations_per_request %.4f count\n", l, sum["cpu-migrations"] / r
            printf "%s_page_faults_per_request %.3f count\n", l, sum["page-faults"] / r
            printf "%s_syscalls_per_request %.2f count\n", l, sum["raw_syscalls:sys_enter"] / r
        }' "$work/stat.$3"
}

# One HTTPS load through the given processes with perf stat attached, from the end of the load's warm-up second:
# what each request costs them (the nginx TLS proxy's workers, or an engine).
per_request_tls() { # pids port via-proxy label [new]
    local rate stat_pid
    (sleep 1 && perf stat -e task-clock,context-switches,syscalls:sys_enter_connect -x, -o "$work/stat.$4" -p "$1" \
        -- sleep "$secs") >/dev/null 2>&1 &
    stat_pid=$!
    rate=$("${tls_load[@]}" "$load" https "$2" "$3" "localhost:$tls_origin_port" "$secs" "$conns" ${5:+"$5"} |
        awk '{ print $1 }')
    wait "$stat_pid" || true
    awk -F, -v r="$rate" -v s="$secs" -v l="$4" '
        $3 == "task-clock" { printf "%s_cpu_per_request %.1f us\n", l, $1 * 1000 / (r * s) }
        $3 == "context-switches" { printf "%s_context_switches_per_request %.3f count\n", l, $1 / (r * s) }
        $3 == "syscalls:sys_enter_connect" { printf "%s_upstream_connects_per_request %.3f count\n", l, $1 / (r * s) }' \
        "$work/stat.$4"
}

# One HTTPS load round through a proxy (or direct): prints its rate, and on the script's own output the CPU the
# proxy's processes used in the load's measured seconds, per request and in CPUs ("# cpu_share"): a round whose
# proxy got less of its CPUs than the others shows the machine's other work, not the proxy's cost.
tls_round() { # kind load-command...
    local kind=$1 pids=() lp t0 t1 rate
    shift
    case $kind in
    direct) ;;
    nginx_tls_proxy) read -ra pids <<<"$(proxy_pids nginx_proxy)" ;;
    *) read -ra pids <<<"$(proxy_pids "$kind")" ;;
    esac
    "$@" >"$work/round.out" &
    lp=$!
    if [ ${#pids[@]} -gt 0 ]; then
        # The load's first second is its warm-up; its rate is over the seconds after it.
        sleep 1
        t0=$(cpu_ticks "${pids[@]}")
        sleep "$secs"
        t1=$(cpu_ticks "${pids[@]}")
    fi
    wait "$lp"
    rate=$(awk '{ print $1 }' "$work/round.out")
    if [ ${#pids[@]} -gt 0 ] && [ "${rate:-0}" -gt 0 ]; then
        awk -v k="$kind" -v t=$((t1 - t0)) -v hz="$ticks_per_second" -v r="$rate" -v s="$secs" 'BEGIN {
            printf "# cpu_per_request_us %s %.1f\n# cpu_share %s %.2f\n", k, t * 1e6 / hz / (r * s), k, t / hz / s }' >&8
    fi
    echo "${rate:-0}"
}

tls_load=("${on_load[@]}")
echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
echo 'mitm {"mode":"include_only","patterns":["localhost"]}' >&3
echo clear >&3
if section plain; then
    measure empty_store
    echo clear >&3
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        echo "load_perf_stat $(cut -d' ' -f1-3 /proc/loadavg)"
        # The nginx proxy's workers under the same load through nginx, for a CPU time per request beside it.
        printf 'request = function() return wrk.format("GET", "/item") end\n' >"$work/origin-form.lua"
        per_request "$(pgrep -d, -P "$(cat "$work/proxy.pid")")" "$proxy_port" nginx_proxy "$conns" \
            "$work/origin-form.lua"
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_request "$pid" "$(port_of "$k")" "$k"
            tell "$k" clear
        done
    fi
fi
if section hooks; then
    # With hooks: every exchange goes to them, or (scoped) the app has said no enabled script acts on this url.
    measure_one() {
        case $1 in
        engine) echo "hooks off" >&3 ;;
        engine_hooks) printf '%s\n' "scripts none" "hooks on" >&3 ;;
        engine_hooks_scoped) printf '%s\n' 'scripts [{"urlPattern":"/elsewhere"}]' "hooks on" >&3 ;;
        esac
        rate "http://127.0.0.1:$engine_port/" "$work/absolute.lua"
        echo clear >&3
    }
    compare hooks req/s engine engine_hooks engine_hooks_scoped
    printf '%s\n' "hooks off" "scripts none" >&3
fi
if section latency; then
    # Median latency of one keep-alive connection, in microseconds.
    latency() { # url [lua]
        local args=(-t1 -c1 -d"${secs}s" --latency "$1")
        [ $# -gt 1 ] && args=(-s "$2" "${args[@]}")
        "${on_load[@]}" wrk "${args[@]}" | awk '$1 == "50%" {
            v = $2; u = 1
            if (v ~ /us$/) u = 1; else if (v ~ /ms$/) u = 1000; else if (v ~ /s$/) u = 1000000
            sub(/[a-z]+$/, "", v); printf "%.0f\n", v * u }'
    }
    measure_one() {
        case $1 in
        direct) latency "http://127.0.0.1:$origin_port/item" ;;
        nginx_proxy) latency "http://127.0.0.1:$proxy_port/item" ;;
        engine*)
            latency "http://127.0.0.1:$(port_of "$1")/" "$work/absolute.lua"
            tell "$1" clear
            ;;
        esac
    }
    compare latency_median us direct nginx_proxy "${engines[@]}"
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        # The same one connection: the engine's CPU and context switches per request.
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_request "$pid" "$(port_of "$k")" "latency_$k" 1
            tell "$k" clear
        done
    fi
fi
if section tls; then
    measure_one() {
        case $1 in
        direct) tls_round "$1" "${on_load[@]}" "$load" https "$tls_origin_port" 0 "localhost:$tls_origin_port" \
            "$secs" "$conns" ;;
        nginx_tls_proxy) tls_round "$1" "${on_load[@]}" "$load" https "$tls_proxy_port" 0 \
            "localhost:$tls_origin_port" "$secs" "$conns" ;;
        engine*) tls_round "$1" "${on_load[@]}" "$load" https "$(port_of "$1")" 1 "localhost:$tls_origin_port" \
            "$secs" "$conns" ;;
        esac
        case $1 in engine*) tell "$1" clear ;; esac
    }
    compare tls_keepalive req/s direct nginx_tls_proxy "${engines[@]}"
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        echo "load_tls_perf_stat $(cut -d' ' -f1-3 /proc/loadavg)"
        per_request_tls "$(pgrep -d, -P "$(cat "$work/proxy.pid")")" "$tls_proxy_port" 0 tls_nginx_tls_proxy
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_request_tls "$pid" "$(port_of "$k")" 1 "tls_$k"
            tell "$k" clear
        done
    fi
fi
# newconn runs both parts; newconn_tls the new TLS connection rows alone.
newconn_plain=
newconn_tls=
if section newconn; then
    newconn_plain=1
    newconn_tls=1
elif section newconn_tls; then
    newconn_tls=1
fi
if [ -n "$newconn_plain" ]; then
    # Plain: every request on a connection of its own, closed by the server after the answer.
    wrk_extra=(-H "Connection: close")
    measure_one() {
        case $1 in
        direct) rate "http://127.0.0.1:$origin_port/item" ;;
        nginx_proxy) proxy_rate nginx_proxy "http://127.0.0.1:$proxy_port/item" ;;
        engine*)
            proxy_rate "$1" "http://127.0.0.1:$(port_of "$1")/" "$work/absolute.lua"
            tell "$1" clear
            ;;
        esac
    }
    compare newconn_plain req/s direct nginx_proxy "${engines[@]}"
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        echo "load_newconn_perf_stat $(cut -d' ' -f1-3 /proc/loadavg)"
        printf 'request = function() return wrk.format("GET", "/item") end\n' >"$work/origin-form.lua"
        per_request "$(pgrep -d, -P "$(cat "$work/proxy.pid")")" "$proxy_port" newconn_nginx_proxy "$conns" \
            "$work/origin-form.lua"
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_request "$pid" "$(port_of "$k")" "newconn_$k"
            tell "$k" clear
        done
    fi
    wrk_extra=()
fi
if [ -n "$newconn_tls" ]; then
    # TLS: a full handshake per request (the load keeps no session). A handshake costs the client more than the
    # server (it checks the server's signature and decodes its certificate: ~2.5 times the server's CPU here),
    # so load on six CPUs cannot outrun proxies on two: for these rows the proxies move to NEWCONN_TLS_PROXY_CPUS
    # (the first of PROXY_CPUS) and the load and origin get every other CPU, then they move back.
    tls_load=("${on_load[@]}")
    if [ -n "$proxy_cpus" ]; then
        tls_proxy_cpus="${NEWCONN_TLS_PROXY_CPUS:-${proxy_cpus%%[,-]*}}"
        tls_load_cpus=$(python3 -c 'import sys
mine = [int(c) for c in sys.argv[1].split()]
taken = set()
for part in sys.argv[2].split(","):
    a, _, b = part.partition("-")
    taken.update(range(int(a), int(b or a) + 1))
print(",".join(str(c) for c in mine if c not in taken))' "$mine" "$tls_proxy_cpus")
        tls_load=(taskset -c "$tls_load_cpus")
        # Two load threads for each of those CPUs, as for the other rows.
        [ -n "${LOAD_THREADS:-}" ] || export OSTREVO_LOAD_THREADS=$((2 * $(cpu_count "$tls_load_cpus")))
        proxy_pids=("$(cat "$work/proxy.pid")" $(pgrep -P "$(cat "$work/proxy.pid")" || true))
        origin_pids=("$(cat "$work/origin.pid")" $(pgrep -P "$(cat "$work/origin.pid")" || true))
        pin() { # cpus pid...
            local cpus=$1
            shift
            for p in "$@"; do taskset -a -p -c "$cpus" "$p" >/dev/null; done
        }
        pin "$tls_proxy_cpus" "${proxy_pids[@]}"
        pin "$tls_load_cpus" "${origin_pids[@]}"
        # The engines start again there, each with the one I/O thread it runs with on one CPU: moved there,
        # they kept one per CPU they started with, and those took turns (a switch at each turn).
        restart_engines taskset -c "$tls_proxy_cpus"
        echo "newconn_tls_cpus proxies=$tls_proxy_cpus load=$tls_load_cpus load_threads=$OSTREVO_LOAD_THREADS"
    fi
    # One run first makes the engines' leaf certificate for localhost, so the rows measure handshakes with a warm
    # leaf cache.
    for k in "${engines[@]}"; do
        "${tls_load[@]}" "$load" https "$(port_of "$k")" 1 "localhost:$tls_origin_port" 1 1 new >/dev/null
        tell "$k" clear
    done
    measure_one() {
        case $1 in
        direct) tls_round "$1" "${tls_load[@]}" "$load" https "$tls_origin_port" 0 "localhost:$tls_origin_port" \
            "$secs" "$conns" new ;;
        nginx_tls_proxy) tls_round "$1" "${tls_load[@]}" "$load" https "$tls_proxy_port" 0 \
            "localhost:$tls_origin_port" "$secs" "$conns" new ;;
        engine*) tls_round "$1" "${tls_load[@]}" "$load" https "$(port_of "$1")" 1 "localhost:$tls_origin_port" \
            "$secs" "$conns" new ;;
        esac
        case $1 in engine*) tell "$1" clear ;; esac
    }
    # A round of each first, not counted: the first round after the proxies moved ran up to 1.8 times their
    # later CPU per request, nginx's in every run, and so stood outside the others.
    for k in direct nginx_tls_proxy "${engines[@]}"; do echo "# warm_up_round $k $(measure_one "$k" 8>/dev/null)"; done
    compare newconn_tls req/s direct nginx_tls_proxy "${engines[@]}"
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        echo "load_newconn_tls_perf_stat $(cut -d' ' -f1-3 /proc/loadavg)"
        per_request_tls "$(pgrep -d, -P "$(cat "$work/proxy.pid")")" "$tls_proxy_port" 0 newconn_tls_nginx_tls_proxy \
            new
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_request_tls "$pid" "$(port_of "$k")" 1 "newconn_tls_$k" new
            tell "$k" clear
        done
    fi
    if [ -n "$proxy_cpus" ]; then
        pin "$proxy_cpus" "${proxy_pids[@]}"
        pin "$load_cpus" "${origin_pids[@]}"
        restart_engines "${on_proxy[@]}"
        export OSTREVO_LOAD_THREADS="$load_threads"
    fi
fi
if section ws; then
    measure_one() {
        case $1 in
        direct) "${on_load[@]}" "$load" ws "$ws_port" /echo "127.0.0.1:$ws_port" "$secs" "$conns" ;;
        nginx_ws_proxy) "${on_load[@]}" "$load" ws "$proxy_port" /echo "127.0.0.1:$proxy_port" "$secs" "$conns" ;;
        engine*)
            "${on_load[@]}" "$load" ws "$(port_of "$1")" "http://127.0.0.1:$ws_port/echo" "127.0.0.1:$ws_port" \
                "$secs" "$conns" ;;
        esac | awk '{ print $1 }'
        tell "$1" clear
    }
    compare ws_echo msg/s direct nginx_ws_proxy "${engines[@]}"
    if [ -n "${PERF_STAT:-}" ] && command -v perf >/dev/null; then
        # What each echoed message costs the nginx proxy's workers and each engine, past the load's warm-up.
        echo "load_ws_perf_stat $(cut -d' ' -f1-3 /proc/loadavg)"
        per_message() { # pids label port target host
            local rate stat_pid
            (sleep 1 && perf stat -e task-clock,context-switches,raw_syscalls:sys_enter -x, -o "$work/stat.$2" \
                -p "$1" -- sleep "$secs") >/dev/null 2>&1 &
            stat_pid=$!
            rate=$("${on_load[@]}" "$load" ws "$3" "$4" "$5" "$secs" "$conns" | awk '{ print $1 }')
            wait "$stat_pid" || true
            awk -F, -v r="$rate" -v s="$secs" -v l="$2" '
                $3 == "task-clock" { printf "%s_cpu_per_message %.1f us\n", l, $1 * 1000 / (r * s) }
                $3 == "context-switches" { printf "%s_context_switches_per_message %.3f count\n", l, $1 / (r * s) }
                $3 == "raw_syscalls:sys_enter" { printf "%s_syscalls_per_message %.2f count\n", l, $1 / (r * s) }' \
                "$work/stat.$2"
        }
        per_message "$(pgrep -d, -P "$(cat "$work/proxy.pid")")" ws_nginx_ws_proxy "$proxy_port" /echo \
            "127.0.0.1:$proxy_port"
        for k in "${engines[@]}"; do
            if [ "$k" = engine_before ]; then pid=$before_pid; else pid=$engine_pid; fi
            per_message "$pid" "ws_$k" "$(port_of "$k")" "http://127.0.0.1:$ws_port/echo" "127.0.0.1:$ws_port"
            tell "$k" clear
        done
    fi
fi
if section big; then
    # Milliseconds to download 50 MB once.
    measure_one() {
        local url="http://127.0.0.1:$origin_port/big" args=()
        case $1 in
        nginx_proxy) url="http://127.0.0.1:$proxy_port/big" ;;
        engine*) args=(-x "http://127.0.0.1:$(port_of "$1")") ;;
        esac
        "${on_load[@]}" curl -s -o /dev/null "${args[@]}" -w '%{size_download} %{time_total}\n' "$url" |
            awk '$1 == 50000000 { printf "%.0f\n", $2 * 1000 }'
        tell "$1" clear
    }
    compare big_download ms direct nginx_proxy "${engines[@]}"
fi

# Fill without bodies (204), then measure again with every entry still stored.
fill_store() { # kind: fills that engine and prints its store figures
    local kind=$1 suffix="" base_rss full
    [ "$kind" = engine_before ] && suffix=_before
    tell "$kind" clear
    push_after "$(pushes_now "$kind")" "$kind" >/dev/null
    # A clear keeps small amounts of freed memory for reuse; given back first, the store's own size shows.
    tell "$kind" trim
    base_rss=$(stats "$kind" | awk '{ print $8 }')
    while :; do
        WRK_PATH=/empty "${on_load[@]}" wrk -t"$load_threads" -c"$conns" -d5s -s "$work/absolute.lua" \
            "http://127.0.0.1:$(port_of "$kind")/" >/dev/null
        full=$(push_after "$(pushes_now "$kind")" "$kind")
        [ "$(echo "$full" | awk '{ print $2 }')" -ge "$fill" ] && break
    done
    echo "store_entries$suffix $(echo "$full" | awk '{ print $2 }') count"
    echo "store_payload$suffix $(echo "$full" | awk '{ printf "%.1f", $6 / 1048576 }') MB"
    echo "$full $base_rss" | awk -v s="$suffix" '{ printf "store_rss_per_entry%s %.0f bytes\n", s, ($8 - $9) / $2 }'
}
if [ "$fill" -gt 0 ] && section full; then
    for k in "${engines[@]}"; do fill_store "$k"; done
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
fi
echo "pushes $(stats | awk '{ print $4 }') count"
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)"
