#!/usr/bin/env python3
"""Writes text with less repetition than logs, as the package's other entries hold it: product
configuration in JSON and XML and a systeminfo output: <folder>."""
import json
import os
import random
import sys


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(2027)
    word = lambda: "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(3, 12)))
    hosts = ["srv%02d.corp.example" % i for i in range(40)]
    config = {
        "relays": [{"name": word(), "host": rng.choice(hosts), "port": rng.randrange(1024, 65535),
                    "tls": {"minVersion": rng.choice(["1.2", "1.3"]), "thumbprint": "%040x" % rng.getrandbits(160)},
                    "timeouts": {"connectMs": rng.randrange(100, 30000), "idleS": rng.randrange(10, 3600)},
                    "tags": [word() for _ in range(rng.randrange(0, 5))]} for _ in range(300)],
        "policies": {word(): {"enabled": rng.random() < 0.5, "limit": rng.randrange(10**6),
                              "description": " ".join(word() for _ in range(rng.randrange(3, 15)))}
                     for _ in range(200)},
    }
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    with open(os.path.join(folder, "config.xml"), "w", newline="\r\n") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<configuration>\n')
        for relay in config["relays"]:
            f.write('  <relay name="%s" host="%s" port="%d">\n' % (relay["name"], relay["host"], relay["port"]))
            f.write('    <tls minVersion="%s" thumbprint="%s"/>\n' % (relay["tls"]["minVersion"], relay["tls"]["thumbprint"]))
            f.write('    <timeouts connect="%d" idle="%d"/>\n' % (relay["timeouts"]["connectMs"], relay["timeouts"]["idleS"]))
            for tag in relay["tags"]:
                f.write("    <tag>%s</tag>\n" % tag)
            f.write("  </relay>\n")
        f.write("</configuration>\n")
    with open(os.path.join(folder, "systeminfo.txt"), "w", newline="\r\n") as f:
        f.write("\nHost Name:                 SRV07\nOS Name:                   Microsoft Windows Server 2019 Standard\n")
        f.write("OS Version:                10.0.17763 N/A Build 17763\nSystem Boot Time:          16.12.2026, 08:12:55\n")
        f.write("Hotfix(s):                 %d Hotfix(s) Installed.\n" % 180)
        for i in range(180):
            f.write("                           [%02d]: KB%d\n" % (i + 1, rng.randrange(4000000, 5100000)))
        f.write("Network Card(s):           %d NIC(s) Installed.\n" % 12)
        for i in range(12):
            f.write("                           [%02d]: %s %s Adapter #%d\n" % (i + 1, word().title(), word().title(), i))
            f.write("                                 IP address(es)\n")
            for j in range(rng.randrange(1, 5)):
                f.write("                                 [%02d]: 10.%d.%d.%d\n" % (
                    j + 1, rng.randrange(256), rng.randrange(256), rng.randrange(256)))


if __name__ == "__main__":
    main()
