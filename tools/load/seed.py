#!/usr/bin/env python3
"""Signs up N players on a running back-end and writes "id ticket device" lines."""
import http.client
import json
import sys

host, port, count, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
conn = http.client.HTTPConnection(host, port)
initial = {"coin": "0", "diamond": "0", "heroes": "-".join(["0"] * 25), "character_use": "0",
           "remove_ads": "0", "matchs": "0", "day_last": "0"}
with open(out, "w") as f:
    for i in range(count):
        device = "load-device-%06d" % i
        conn.request("POST", "/v1/login", json.dumps({"title_id": "default", "custom_id": device,
                                                       "create_account": True}),
                     {"Content-Type": "application/json"})
        r = json.loads(conn.getresponse().read())
        pid, ticket = r["player_id"], r["session_ticket"]
        headers = {"Authorization": "Bearer " + ticket, "Content-Type": "application/json"}
        conn.request("POST", "/v1/me/display-name", json.dumps({"display_name": "Load%06d" % i}), headers)
        conn.getresponse().read()
        conn.request("PATCH", "/v1/players/%s/data" % pid, json.dumps({"data": initial}), headers)
        conn.getresponse().read()
        f.write("%s %s %s\n" % (pid, ticket, device))
