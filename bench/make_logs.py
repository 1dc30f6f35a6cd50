#!/usr/bin/env python3
"""Writes a log folder of realistic product log lines: <folder> <total MiB> <files>."""
import os
import random
import sys

LEVELS = ["INFO"] * 8 + ["DEBUG"] * 6 + ["WARN"] * 2 + ["ERROR"]
COMPONENTS = ["Relay", "Portal", "Logon", "Shield", "Viewer", "Scheduler", "Storage", "Session"]
MESSAGES = [
    "session {sid} opened for user {user} from {ip}:{port}",
    "session {sid} closed after {ms} ms",
    "relay connection to {ip}:{port} established (tls={tls})",
    "request {rid} GET /api/v2/objects/{oid} -> 200 in {ms} ms",
    "request {rid} POST /api/v2/jobs -> 201 in {ms} ms",
    "job {oid} state changed: queued -> running",
    "certificate for {host} expires in {days} days",
    "retrying {host} in {ms} ms (attempt {n} of 5)",
    "storage volume D: {n}% used, {mb} MB free",
    "policy cache refreshed: {n} entries, {ms} ms",
]
USERS = ["j.mueller", "a.svensson", "svc_backup", "administrator", "k.tanaka", "m.rossi"]


def line(rng, second):
    message = rng.choice(MESSAGES).format(
        sid="%08x" % rng.getrandbits(32), user=rng.choice(USERS),
        ip="10.%d.%d.%d" % (rng.randrange(256), rng.randrange(256), rng.randrange(1, 255)),
        port=rng.randrange(1024, 65535), ms=rng.randrange(1, 30000), tls=rng.choice(["1.2", "1.3"]),
        rid="%012x" % rng.getrandbits(48), oid=rng.randrange(10**6), host="srv%02d.corp" % rng.randrange(40),
        days=rng.randrange(400), n=rng.randrange(1, 100), mb=rng.randrange(100000))
    h, m, s = second // 3600 % 24, second // 60 % 60, second % 60
    return "2026-12-%02d %02d:%02d:%02d.%03d %-5s [%s] %s\r\n" % (
        1 + second // 86400 % 28, h, m, s, rng.randrange(1000), rng.choice(LEVELS), rng.choice(COMPONENTS), message)


def main():
    folder, total_mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2026)
    per_file = (total_mib << 20) // files
    for index in range(files):
        with open(os.path.join(folder, "ombrion.%d.log" % index), "w", newline="") as f:
            written, second, chunk = 0, index * 10**6, []
            while written < per_file:
                text = line(rng, second)
                second += rng.randrange(2)
                chunk.append(text)
                written += len(text)
                if len(chunk) >= 4096:
                    f.write("".join(chunk))
                    chunk = []
            f.write("".join(chunk))


if __name__ == "__main__":
    main()
