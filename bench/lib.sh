# What the bench scripts share, sourced after `set -euo pipefail`: the checks for the tools and binaries they
# run, a work folder removed at exit with the processes started, free ports, and the first lines of every
# nginx config they write.

# Stops the script when a tool is missing.
need_tools() { # tool...
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
    done
}

# Stops the script when a bench binary has not been built ($build: the build folder).
need_built() { # path...
    local b
    for b; do
        [ -x "$b" ] || { echo "missing $b: cmake --build $build --target $(basename "$b")" >&2; exit 1; }
    done
}

# Makes $work, a fresh folder /tmp/ostrevo-<name>.XXXXXX, and at exit tells an engine still reading its
# commands on fd 3 (engine_in set) to quit, runs bench_stop when the script defines one, ends the processes
# in pids and removes the folder.
bench_work() { # name
    work="$(mktemp -d "/tmp/ostrevo-$1.XXXXXX")"
    # nginx workers started by root read files as an unprivileged user.
    chmod 755 "$work"
    pids=()
    trap bench_cleanup EXIT
}
bench_cleanup() {
    # A process that ended first leaves its command pipe without a reader: writing to it then fails rather
    # than end the clean-up half way, with the folder and the other processes left behind.
    trap '' PIPE
    [ -n "${engine_in:-}" ] && { echo quit >&3; } 2>/dev/null || true
    if declare -F bench_stop >/dev/null; then bench_stop || true; fi
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The lines an nginx config here starts with, up to inside its open http block: pid, log and temporary files
# in $work under name, no access log.
nginx_common() { # name
    echo "pid $work/$1.pid; error_log $work/$1.err warn; events { worker_connections 4096; }"
    echo "http { access_log off; client_body_temp_path $work/$1-body; proxy_temp_path $work/$1-proxy;"
    echo "fastcgi_temp_path $work/$1-fcgi; uwsgi_temp_path $work/$1-uwsgi; scgi_temp_path $work/$1-scgi;"
}
