#!/usr/bin/env bash
# Load figures for the back-end, as ratios to what this machine can do at all:
#   - the loopback limit: nginx serving a small static JSON file, measured with the same tool;
#   - the raw single-thread SQLite commit rate with WAL and synchronous=FULL;
#   - pgbench with 8 clients doing single-row upserts on the same PostgreSQL cluster.
# Then cagebreak-server on SQLite and on PostgreSQL: reads, durable partial writes and a
# mix of sign-ins, reads and writes over 1,000 players, with wrk on loopback.
#
#   tools/load-test.sh [BUILD_DIR]          (default: build; needs cagebreak-server built)
#   DURATION=10 CONNECTIONS=64 PLAYERS=1000 tools/load-test.sh build-server
#
# Rate limits are switched off for the run: every request comes from 127.0.0.1, which the
# per-address limits would otherwise (correctly) throttle. The access log is off as well.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ "$build" = /* ]] || build="$root/$build"
server_bin="$build/server/cagebreak-server"
duration=${DURATION:-10}
connections=${CONNECTIONS:-64}
players=${PLAYERS:-1000}
threads=${WRK_THREADS:-4}
export CAGEBREAK_LOAD_DIR="$root/tools/load"

[ -x "$server_bin" ] || { echo "load-test: build cagebreak-server first ($server_bin)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "load-test: wrk is missing (tools/setup.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/cagebreak-load-XXXXXX)
pids=()
started_pg=""
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "$started_pg" ]; then "$root/tools/pg-test-server.sh" stop "$started_pg" || true; fi
    [ -n "${KEEP_LOAD_DIR:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

results="$work/results.txt"
: >"$results"

# Runs wrk and appends "label rps p50_ms p99_ms errors".
run_wrk() {
    local label=$1 script=$2 url=$3 out="$work/wrk-$1.txt"
    wrk -t "$threads" -c "$connections" -d "${duration}s" --latency -s "$script" "$url" >"$out" 2>&1
    python3 - "$label" "$out" >>"$results" <<'PY'
import re, sys
label, path = sys.argv[1], sys.argv[2]
text = open(path).read()
def ms(v):
    m = re.match(r"([\d.]+)(us|ms|s)", v)
    n, u = float(m.group(1)), m.group(2)
    return n / 1000 if u == "us" else n * 1000 if u == "s" else n
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
p50 = ms(re.search(r"^\s+50%\s+(\S+)", text, re.M).group(1))
p99 = ms(re.search(r"^\s+99%\s+(\S+)", text, re.M).group(1))
err = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", text)
sock = re.search(r"Socket errors:.*", text)
print(label, "%.0f" % rps, "%.2f" % p50, "%.2f" % p99, err.group(1) if err else "0", file=sys.stdout)
if sock:
    print("load-test: %s: %s" % (label, sock.group(0)), file=sys.stderr)
PY
}

# Starts cagebreak-server on $1; sets server_port and server_pid.
start_server() {
    server_port=$(free_port)
    "$server_bin" --db "$1" --listen "127.0.0.1:$server_port" --rate-limits off --access-log off \
        --threads $((connections * 2)) --pg-pool 16 --port-file "$work/port" >"$work/server.log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    for _ in $(seq 1 500); do [ -s "$work/port" ] && break; sleep 0.01; done
    [ -s "$work/port" ] || { echo "load-test: server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
    rm -f "$work/port"
}

stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}

scenarios() {
    local name=$1 port=$2
    python3 "$CAGEBREAK_LOAD_DIR/seed.py" 127.0.0.1 "$port" "$players" "$work/players-$name.txt"
    export CAGEBREAK_LOAD_PLAYERS="$work/players-$name.txt"
    run_wrk "$name-read" "$CAGEBREAK_LOAD_DIR/read.lua" "http://127.0.0.1:$port"
    run_wrk "$name-write" "$CAGEBREAK_LOAD_DIR/write.lua" "http://127.0.0.1:$port"
    run_wrk "$name-mix" "$CAGEBREAK_LOAD_DIR/mix.lua" "http://127.0.0.1:$port"
}

# 1. The loopback limit.
nginx_port=$(free_port)
mkdir -p "$work/www" "$work/nginx"
chmod a+rx "$work" "$work/www" # nginx workers run as an unprivileged user
echo '{"data":{"coin":"100","diamond":"5","heroes":"1-0-0-0-0","matchs":"3"},"version":7}' >"$work/www/static.json"
chmod a+r "$work/www/static.json"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
    keepalive_requests 100000;
    server { listen 127.0.0.1:$nginx_port; root $work/www; default_type application/json; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5
run_wrk "nginx-static" "$CAGEBREAK_LOAD_DIR/static.lua" "http://127.0.0.1:$nginx_port"

# 2. SQLite: raw commit rate, then the server.
sqlite_raw=$(python3 "$CAGEBREAK_LOAD_DIR/sqlite_commit_rate.py" "$work/raw.sqlite" "$duration")
echo "sqlite-raw-commit $sqlite_raw - - 0" >>"$results"
start_server "sqlite:$work/load.sqlite"
scenarios sqlite "$server_port"
stop_server

# 3. PostgreSQL: pgbench upserts, then the server.
if [ -z "${CAGEBREAK_TEST_PG_URL:-}" ]; then
    eval "$("$root/tools/pg-test-server.sh" start)"
    started_pg=$CAGEBREAK_TEST_PG_DIR
fi
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
psql_run() { "$pgbin/psql" "$CAGEBREAK_TEST_PG_URL" -q -v ON_ERROR_STOP=1 "$@"; }
psql_run -c "SET client_min_messages = warning; DROP TABLE IF EXISTS bench_kv; CREATE TABLE bench_kv (id INTEGER PRIMARY KEY, v INTEGER NOT NULL)"
cat >"$work/upsert.sql" <<'SQL'
\set id random(1, 1000)
INSERT INTO bench_kv (id, v) VALUES (:id, :id) ON CONFLICT (id) DO UPDATE SET v = EXCLUDED.v;
SQL
pgbench_tps=$("$pgbin/pgbench" -n -c 8 -j 8 -T "$duration" -f "$work/upsert.sql" "$CAGEBREAK_TEST_PG_URL" 2>/dev/null |
    sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -n 1)
echo "pgbench-8-upsert ${pgbench_tps%.*} - - 0" >>"$results"
# A fresh database keeps earlier runs' players out of the figures.
pg_db="cagebreak_load_$$"
psql_run -c "CREATE DATABASE $pg_db"
pg_url="${CAGEBREAK_TEST_PG_URL%/*}/$pg_db"
start_server "$pg_url"
scenarios postgresql "$server_port"
stop_server
psql_run -c "DROP DATABASE $pg_db"

# Report.
python3 - "$results" "$connections" "$duration" "$players" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    label, rps, p50, p99, err = line.split()
    rows[label] = (float(rps), p50, p99, int(err))
conns, dur, players = sys.argv[2], sys.argv[3], sys.argv[4]
nginx = rows["nginx-static"][0]
raw = rows["sqlite-raw-commit"][0]
pgb = rows["pgbench-8-upsert"][0]
print("%s connections, %s s per run, %s players\n" % (conns, dur, players))
print("| run | requests/s | p50 ms | p99 ms | non-2xx | ratio |")
print("|---|---:|---:|---:|---:|---|")
ref = {"sqlite-read": ("nginx", nginx), "postgresql-read": ("nginx", nginx), "sqlite-write": ("raw SQLite commit", raw),
       "postgresql-write": ("pgbench 8-client upsert", pgb), "sqlite-mix": ("nginx", nginx),
       "postgresql-mix": ("pgbench 8-client upsert", pgb)}
for label, (rps, p50, p99, err) in rows.items():
    ratio = ""
    if label in ref:
        ratio = "%.2f x %s" % (rps / ref[label][1], ref[label][0])
    print("| %s | %.0f | %s | %s | %d | %s |" % (label, rps, p50, p99, err, ratio))
PY
