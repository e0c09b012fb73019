#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback for the back-end tests and load runs.
#
#   eval "$(tools/pg-test-server.sh start)"   # exports CAGEBREAK_TEST_PG_URL and CAGEBREAK_TEST_PG_DIR
#   ... run tests ...
#   tools/pg-test-server.sh stop              # stops the cluster in $CAGEBREAK_TEST_PG_DIR and removes it
#
# start prints only `export ...` lines on stdout (progress goes to stderr). The port is
# taken from PG_TEST_PORT, else a free one is picked. As root the server runs as the
# `postgres` user, since PostgreSQL refuses to run as root.
set -euo pipefail

bin_dir() {
    local d
    d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -z "$d" ] || [ ! -x "$d/initdb" ]; then
        echo "pg-test-server: no PostgreSQL server found under /usr/lib/postgresql (run tools/setup.sh)" >&2
        exit 1
    fi
    echo "$d"
}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

free_port() {
    python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

start() {
    local bin dir port
    bin=$(bin_dir)
    dir=$(mktemp -d /tmp/cagebreak-pg-XXXXXX)
    port=${PG_TEST_PORT:-$(free_port)}
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir"
    fi
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    # Loopback only, socket in the cluster's own folder; durability settings stay at their
    # defaults (fsync on) so figures measured against it mean durable commits.
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-h 127.0.0.1 -p $port -k $dir -c max_connections=300 -c shared_buffers=128MB" start >&2
    as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres cagebreak_test
    echo "export CAGEBREAK_TEST_PG_DIR=$dir"
    echo "export CAGEBREAK_TEST_PG_URL=postgresql://postgres@127.0.0.1:$port/cagebreak_test"
    echo "pg-test-server: PostgreSQL on 127.0.0.1:$port (data in $dir)" >&2
}

stop() {
    local dir=${1:-${CAGEBREAK_TEST_PG_DIR:-}}
    if [ -z "$dir" ] || [ ! -d "$dir/data" ]; then
        echo "pg-test-server: nothing to stop (give the folder or set CAGEBREAK_TEST_PG_DIR)" >&2
        exit 1
    fi
    as_owner "$(bin_dir)/pg_ctl" -D "$dir/data" -m fast -w stop >&2 || true
    rm -rf "$dir"
}

case "${1:-}" in
start) start ;;
stop) stop "${2:-}" ;;
*)
    echo "usage: $0 start | stop [DIR]" >&2
    exit 2
    ;;
esac
