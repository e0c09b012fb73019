#!/usr/bin/env bash
# Load figures for the back-end, as ratios to what this machine can do at all:
#   - the loopback limit: nginx serving a small static JSON file, measured with the same tool;
#   - the raw single-thread SQLite commit rate with WAL and synchronous=FULL;
#   - pgbench with 8 clients doing single-row upserts on the same PostgreSQL cluster.
# Then cagebreak-server on SQLite and on PostgreSQL: reads, durable partial writes, a mix
# of sign-ins, reads and writes over 1,000 players, and sign-ups (with the server's CPU
# time, for sign-ups per CPU-second), with wrk on loopback.
#
#   tools/load-test.sh [BUILD_DIR]          (default: build; needs cagebreak-server built)
#   DURATION=10 CONNECTIONS="64 256" REPEAT=3 BASELINE=/path/to/old/cagebreak-server \
#       tools/load-test.sh build-server
#
# CONNECTIONS: one or more connection counts, each run in full. REPEAT: every run is
# repeated and the best is kept (the machine is shared), nginx and the servers alike, in
# turn within each round. BASELINE: a second server binary measured the same way in the
# same rounds ("base-" rows), for before/after figures. THREADS: --threads of the server
# (default 64: its request workers); BASELINE_THREADS (default twice the connections, for
# a server that needs a thread per connection). SERVER_ARGS: more options for the server
# built (not the baseline).
#
# Rate limits are switched off for the run: every request comes from 127.0.0.1, which the
# per-address limits would otherwise (correctly) throttle. The access log is off as well.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ "$build" = /* ]] || build="$root/$build"
server_bin="$build/server/cagebreak-server"
duration=${DURATION:-10}
connection_counts=${CONNECTIONS:-64}
repeat=${REPEAT:-1}
players=${PLAYERS:-1000}
threads=${WRK_THREADS:-4}
baseline=${BASELINE:-}
max_connections=0
for c in $connection_counts; do [ "$c" -gt "$max_connections" ] && max_connections=$c; done
server_threads=${THREADS:-64}
baseline_threads=${BASELINE_THREADS:-$((max_connections * 2))}
export CAGEBREAK_LOAD_DIR="$root/tools/load"

[ -x "$server_bin" ] || { echo "load-test: build cagebreak-server first ($server_bin)" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "load-test: no baseline binary $baseline" >&2; exit 1; }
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

# Runs wrk with $connections and appends "label@connections rps p50_ms p99_ms errors".
run_wrk() {
    local label=$1@$connections script=$2 url=$3 out="$work/wrk-$1.txt"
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

# Starts the server binary $2 (default the one built) on database $1; sets server_port
# and server_pid.
start_server() {
    local bin=${2:-$server_bin} n=$server_threads extra=${SERVER_ARGS:-}
    [ "$bin" = "$server_bin" ] || { n=$baseline_threads; extra=""; }
    server_port=$(free_port)
    "$bin" --db "$1" --listen "127.0.0.1:$server_port" --rate-limits off --access-log off \
        --threads "$n" --pg-pool 16 --port-file "$work/port" $extra >"$work/server.log" 2>&1 &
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

# CPU seconds (user + system) the process $1 has used.
cpu_seconds() {
    python3 -c 'import os,sys; f=open("/proc/%s/stat" % sys.argv[1]).read().rsplit(")",1)[1].split(); print((int(f[11])+int(f[12]))/os.sysconf("SC_CLK_TCK"))' "$1"
}

run_round=0
# Every scenario on the server at $2 (pid $3), rows named after $1, at each connection count.
scenarios() {
    local name=$1 port=$2 pid=$3
    python3 "$CAGEBREAK_LOAD_DIR/seed.py" 127.0.0.1 "$port" "$players" "$work/players-$name.txt"
    export CAGEBREAK_LOAD_PLAYERS="$work/players-$name.txt"
    for connections in $connection_counts; do
        run_wrk "$name-read" "$CAGEBREAK_LOAD_DIR/read.lua" "http://127.0.0.1:$port"
        run_wrk "$name-write" "$CAGEBREAK_LOAD_DIR/write.lua" "http://127.0.0.1:$port"
        run_wrk "$name-mix" "$CAGEBREAK_LOAD_DIR/mix.lua" "http://127.0.0.1:$port"
        run_round=$((run_round + 1))
        export CAGEBREAK_LOAD_RUN="$$-$run_round"
        local before after
        before=$(cpu_seconds "$pid")
        run_wrk "$name-signup" "$CAGEBREAK_LOAD_DIR/signup.lua" "http://127.0.0.1:$port"
        after=$(cpu_seconds "$pid")
        # The signup row's rps over its share of CPU: sign-ups per server CPU-second.
        python3 - "$results" "$name-signup@$connections" "$duration" "$before" "$after" <<'PY'
import sys
path, label, dur, before, after = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
lines = open(path).read().splitlines()
rps = [l for l in lines if l.split()[0] == label][-1].split()[1]
cpu = max(after - before, 1e-9)
with open(path, "a") as f:
    f.write("%s-per-cpu-s@%s %.0f - - 0\n" % (label.split("@")[0], label.split("@")[1], float(rps) * dur / cpu))
PY
    done
}

# The servers measured: the one built, and the baseline if given.
servers() {
    echo "cur:$server_bin"
    [ -z "$baseline" ] || echo "base:$baseline"
}

# 1. The loopback limit. nginx tuned for one small file: a worker per core with its own
# listening socket (reuseport), no accept lock, open file cache (no open/stat per
# request), sendfile, keep-alive without a request limit, no access log.
nginx_port=$(free_port)
mkdir -p "$work/www" "$work/nginx"
chmod a+rx "$work" "$work/www" # nginx workers run as an unprivileged user
echo '{"data":{"coin":"100","diamond":"5","heroes":"1-0-0-0-0","matchs":"3"},"version":7}' >"$work/www/static.json"
chmod a+r "$work/www/static.json"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_cpu_affinity auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 8192; multi_accept on; accept_mutex off; }
http {
    access_log off;
    client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
    keepalive_requests 1000000;
    sendfile on; tcp_nopush on; tcp_nodelay on;
    open_file_cache max=64 inactive=60s; open_file_cache_valid 60s;
    etag off;
    server { listen 127.0.0.1:$nginx_port reuseport backlog=4096; root $work/www; default_type application/json; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5

if [ -z "${CAGEBREAK_TEST_PG_URL:-}" ] && [ -z "${NO_PG:-}" ]; then
    eval "$("$root/tools/pg-test-server.sh" start)"
    started_pg=$CAGEBREAK_TEST_PG_DIR
fi
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
psql_run() { "$pgbin/psql" "$CAGEBREAK_TEST_PG_URL" -q -v ON_ERROR_STOP=1 "$@"; }
cat >"$work/upsert.sql" <<'SQL'
\set id random(1, 1000)
INSERT INTO bench_kv (id, v) VALUES (:id, :id) ON CONFLICT (id) DO UPDATE SET v = EXCLUDED.v;
SQL

for round in $(seq 1 "$repeat"); do
    for connections in $connection_counts; do
        run_wrk "nginx-static" "$CAGEBREAK_LOAD_DIR/static.lua" "http://127.0.0.1:$nginx_port"
    done

    # 2. SQLite: raw commit rate, then the servers.
    sqlite_raw=$(python3 "$CAGEBREAK_LOAD_DIR/sqlite_commit_rate.py" "$work/raw-$round.sqlite" "$duration")
    echo "sqlite-raw-commit $sqlite_raw - - 0" >>"$results"
    for entry in $(servers); do
        tag=${entry%%:*} bin=${entry#*:}
        rm -f "$work/load-$tag.sqlite"*
        start_server "sqlite:$work/load-$tag.sqlite" "$bin"
        scenarios "$tag-sqlite" "$server_port" "$server_pid"
        stop_server
    done

    # 3. PostgreSQL: pgbench upserts, then the servers.
    [ -n "${NO_PG:-}" ] && continue
    psql_run -c "SET client_min_messages = warning; DROP TABLE IF EXISTS bench_kv; CREATE TABLE bench_kv (id INTEGER PRIMARY KEY, v INTEGER NOT NULL)"
    pgbench_tps=$("$pgbin/pgbench" -n -c 8 -j 8 -T "$duration" -f "$work/upsert.sql" "$CAGEBREAK_TEST_PG_URL" 2>/dev/null |
        sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -n 1)
    echo "pgbench-8-upsert ${pgbench_tps%.*} - - 0" >>"$results"
    for entry in $(servers); do
        tag=${entry%%:*} bin=${entry#*:}
        # A fresh database keeps earlier runs' players out of the figures.
        pg_db="cagebreak_load_$$_$tag"
        psql_run -c "CREATE DATABASE $pg_db"
        pg_url="${CAGEBREAK_TEST_PG_URL%/*}/$pg_db"
        start_server "$pg_url" "$bin"
        scenarios "$tag-postgresql" "$server_port" "$server_pid"
        stop_server
        psql_run -c "DROP DATABASE $pg_db"
    done
done

# Report: the best of the rounds for every row (highest rate; its latencies with it).
python3 - "$results" "$connection_counts" "$duration" "$players" "$repeat" <<'PY'
import sys
best = {}
order = []
for line in open(sys.argv[1]):
    label, rps, p50, p99, err = line.split()
    row = (float(rps), p50, p99, int(err))
    if label not in best:
        order.append(label)
    if label not in best or row[0] > best[label][0]:
        best[label] = row
conns, dur, players, rounds = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
print("connections %s, %s s per run, %s players, best of %s rounds\n" % (conns, dur, players, rounds))
print("| run | requests/s | p50 ms | p99 ms | non-2xx | ratio |")
print("|---|---:|---:|---:|---:|---|")
raw = best.get("sqlite-raw-commit", (0,))[0]
pgb = best.get("pgbench-8-upsert", (0,))[0]
def ref(label):
    name, _, c = label.partition("@")
    kind = name.split("-", 1)[-1] if name.startswith(("cur-", "base-")) else name
    nginx = best.get("nginx-static@" + c, (0,))[0]
    return {"sqlite-read": ("nginx", nginx), "postgresql-read": ("nginx", nginx), "sqlite-mix": ("nginx", nginx),
            "sqlite-write": ("raw SQLite commit", raw), "postgresql-write": ("pgbench 8-client upsert", pgb),
            "postgresql-mix": ("pgbench 8-client upsert", pgb)}.get(kind)
for label in order:
    rps, p50, p99, err = best[label]
    r = ref(label)
    ratio = "%.2f x %s" % (rps / r[1], r[0]) if r and r[1] > 0 else ""
    print("| %s | %.0f | %s | %s | %d | %s |" % (label, rps, p50, p99, err, ratio))
PY
