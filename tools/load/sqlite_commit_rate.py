#!/usr/bin/env python3
"""Raw single-thread SQLite commit rate with WAL and synchronous=FULL: one upsert per transaction."""
import sqlite3
import sys
import time

path, seconds = sys.argv[1], float(sys.argv[2])
db = sqlite3.connect(path, isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=FULL")
db.execute("CREATE TABLE IF NOT EXISTS kv (k INTEGER PRIMARY KEY, v TEXT NOT NULL)")
n = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    db.execute("BEGIN")
    db.execute("INSERT INTO kv (k, v) VALUES (?, ?) ON CONFLICT (k) DO UPDATE SET v = excluded.v", (n % 1000, str(n)))
    db.execute("COMMIT")
    n += 1
print("%.0f" % (n / (time.monotonic() - start)))
