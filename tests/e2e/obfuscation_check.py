#!/usr/bin/env python3
"""Planted names, addresses and a user name in every kind of entry, and the check that an
obfuscated package holds none of them while its map leads back to each.

  obfuscation_check.py fixture <ProgramData folder> <bin folder> --host-name NAME --user USER
  obfuscation_check.py check <package> --host-name NAME --user USER [--wine]
"""
import argparse
import os
import re
import sys
import zipfile

# Addresses and names of the customer's network, each in the forms that occur.
NET_A1 = "192.168.77.20"
NET_A2 = "192.168.77.21"
SHARED = "10.9.8.7"  # in netstat, a log and a registry export alike
IPV6 = "fd12:3456:789a:1::20"
IPV6_FULL = "FD12:3456:789A:0001:0000:0000:0000:0020"  # the same address
IPV6_LINK = "fe80::21a:2bff:fe3c:4d5e%12"  # its interface id carries the MAC
MAC_DASH = "00-1A-2B-3C-4D-5E"
MAC_COLON = "00:1a:2b:3c:4d:5e"
EMBEDDED = "dhcp-192-168-77-66"
DOMAIN = "corp.example"
OTHER_HOST = "DB7.Corp.Example"


def texts(host, user):
    """The planted text, once per kind of entry."""
    fqdn = host.lower() + "." + DOMAIN
    mixed = host[0].upper() + host[1:].lower()
    return {
        "log": (
            f"2026-12-16 10:00:00 INFO session from {NET_A1}:51234 by {user} on {mixed}\r\n"
            f"2026-12-16 10:00:01 INFO relay to {SHARED}:443 via {OTHER_HOST} ({EMBEDDED})\r\n"
            f"2026-12-16 10:00:02 INFO profile C:\\Users\\{user}\\AppData\\Local\\Ombrion, host {fqdn.upper()}\r\n"
            f"2026-12-16 10:00:03 INFO v6 {IPV6} [{IPV6_FULL}]:8443 link {IPV6_LINK} mac {MAC_DASH}\r\n"
            f"2026-12-16 10:00:04 INFO Ombrion version 2.3.0.117 on build 6.1.7601.24545, peer {NET_A2}\r\n"
        ),
        "config": (
            f"<ombrion>\n  <server>{fqdn}</server>\n  <peer>{NET_A2}</peer>\n  <mac>{MAC_COLON}</mac>\n"
            f"  <sha256key>secret</sha256key>\n  <owner>{user.upper()}</owner>\n</ombrion>\n"
        ),
        "netstat": (
            f"  TCP    {NET_A1}:445     {SHARED}:51000    ESTABLISHED\r\n"
            f"  TCP    [{IPV6}]:443   [::1]:50000   ESTABLISHED\r\n  TCP    0.0.0.0:135    0.0.0.0:0    LISTENING\r\n"
        ),
        "systeminfo": (
            f"Host Name:                 {host.upper()}\r\nRegistered Owner:          {user}\r\n"
            f"Domain:                    {DOMAIN}\r\n   [01]: {MAC_DASH}\r\n         IP address(es)\r\n"
            f"         [01]: {NET_A1}\r\n         [02]: {IPV6_LINK.split('%')[0]}\r\n"
        ),
        "registry": (
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane]\r\n"
            f"\"Server\"=\"{fqdn}\"\r\n\"Relay\"=\"{SHARED}\"\r\n\"Profile\"=\"C:\\\\Users\\\\{user}\"\r\n"
        ),
    }


def planted(host, user):
    fqdn = host.lower() + "." + DOMAIN
    return [host, fqdn, DOMAIN, OTHER_HOST, user, NET_A1, NET_A2, SHARED, IPV6, IPV6_FULL,
            IPV6_LINK.split("%")[0], MAC_DASH, MAC_COLON, EMBEDDED, "192-168-77-66", "21a:2bff:fe3c:4d5e"]


def make_fixture(programdata, bin_folder, host, user):
    t = texts(host, user)
    config = os.path.join(programdata, "Veltrane", "Ombrion")
    os.makedirs(os.path.join(config, "log"), exist_ok=True)
    with open(os.path.join(config, "Relay.cfg"), "wb") as f:  # copied as it is: ANSI
        f.write(t["config"].encode("cp1252"))
    with open(os.path.join(config, "Ombrion.cfg"), "wb") as f:  # masked, UTF-8 with BOM
        f.write(b"\xef\xbb\xbf" + t["config"].encode("utf-8"))
    with open(os.path.join(config, "Shield.cfg"), "wb") as f:  # masked, UTF-16LE with BOM
        f.write(b"\xff\xfe" + t["config"].encode("utf-16-le"))
    for name in ("Portal.cfg", "Logon.cfg", "Viewer.cfg"):
        with open(os.path.join(config, name), "wb") as f:
            f.write(t["config"].encode("utf-8"))
    logs = os.path.join(config, "log")
    with open(os.path.join(logs, "ansi.log"), "wb") as f:
        f.write(t["log"].encode("cp1252"))
    with open(os.path.join(logs, "utf8.log"), "wb") as f:
        f.write(t["log"].encode("utf-8"))
    with open(os.path.join(logs, "utf16.log"), "wb") as f:
        f.write(b"\xff\xfe" + t["log"].encode("utf-16-le"))
    with open(os.path.join(logs, "large.log"), "wb") as f:  # many blocks: names across their edges
        line = t["log"].encode("utf-8")
        for i in range(24000):
            f.write(b"%06d " % i + line)
    if bin_folder:
        os.makedirs(bin_folder, exist_ok=True)
        for name, key in (("netstat", "netstat"), ("systeminfo", "systeminfo")):
            path = os.path.join(bin_folder, name)
            with open(os.path.join(bin_folder, name + ".txt"), "wb") as f:
                f.write(t[key].encode("ascii"))
            with open(path, "w") as f:
                f.write("#!/bin/sh\ncat '%s.txt'\n" % path)
            os.chmod(path, 0o755)
        with open(os.path.join(bin_folder, "export.reg"), "wb") as f:
            f.write(b"\xff\xfe" + t["registry"].encode("utf-16-le"))
        path = os.path.join(bin_folder, "reg.exe")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n[ \"$1\" = export ] || exit 1\ncp '%s' \"$3\"\n" % os.path.join(bin_folder, "export.reg"))
        os.chmod(path, 0o755)


def expect(condition, message):
    if not condition:
        print("FAIL: " + message, file=sys.stderr)
        sys.exit(1)


def forms(value):
    lower = value.lower()
    return [lower.encode("utf-8"), lower.encode("utf-16-le")]


def check(package, host, user, wine):
    map_path = package + ".map.txt"
    expect(os.path.isfile(map_path), "the map lies beside the package")
    with open(map_path, "rb") as f:
        lines = f.read().decode("utf-8").splitlines()
    expect(lines and lines[0].startswith("# map of "), "the map's first line names its package")
    lines = lines[1:]
    pairs = [line.split("\t") for line in lines]
    expect(all(len(p) == 2 and p[0] and p[1] for p in pairs), "every map line is '<stand-in>\\t<original>'")
    back = {}
    for stand_in, original in pairs:
        back.setdefault(original.lower(), set()).add(stand_in)

    with zipfile.ZipFile(package) as archive:
        entries = [(i.filename, archive.read(i)) for i in archive.infolist()]
    names = [n for n, _ in entries]
    expect(not any(n.endswith(".map.txt") for n in names), "the map is not in the package")
    expect(not any(n.startswith("evt/") for n in names), f"event log backups left out: {names}")
    errors = [d for n, d in entries if n == "ombrino\\error.txt"]
    expect(errors and b"Event log Application was left out" in errors[-1] and b"Event log System was left out" in errors[-1],
           "error.txt says why the event logs are missing")
    expected = {"info\\computername.txt", "info\\netstat.txt", "reg\\veltrane_machine.reg", "log\\ansi.log",
                "log\\utf8.log", "log\\utf16.log", "log\\large.log", "ombrino\\Relay.cfg", "ombrino\\Shield.cfg"}
    if not wine:
        expect(expected <= set(names), f"missing entries: {sorted(expected - set(names))}")

    values = planted(host, user)
    for name, data in entries:
        lower = data.lower()
        for value in values:
            for form in forms(value):
                expect(form not in lower, f"{value!r} is still in {name}")
    # Every planted value that occurred has its stand-in in the map, and the stand-in is in the
    # package where the original was.
    everything = b"".join(d.lower() for _, d in entries)
    for value in (host, user, NET_A1, NET_A2, SHARED, MAC_DASH, "192-168-77-66"):
        expect(value.lower() in back, f"{value!r} is not in the map")
        for stand_in in back[value.lower()]:
            found = any(form in everything for form in forms(stand_in))
            expect(found, f"the stand-in {stand_in!r} of {value!r} is in no entry")
    for stand_in, original in pairs:
        expect(original.lower() != stand_in.lower(), f"{original!r} maps to itself")

    if not wine:
        # One address in netstat, a log and the registry export: one stand-in everywhere.
        shared = back[SHARED]
        expect(len(shared) == 1, f"{SHARED} got several stand-ins: {shared}")
        stand_in = next(iter(shared)).encode()
        for name in ("info\\netstat.txt", "log\\utf8.log"):
            expect(stand_in in dict(entries)[name], f"{name} holds the stand-in of {SHARED}")
        expect(stand_in.decode().encode("utf-16-le") in dict(entries)["reg\\veltrane_machine.reg"],
               "the registry export holds the same stand-in")
        # Two addresses of one /24 stay in one /24, with their host parts.
        a1, a2 = next(iter(back[NET_A1])), next(iter(back[NET_A2]))
        expect(a1.rsplit(".", 1)[0] == a2.rsplit(".", 1)[0] and a1.endswith(".20") and a2.endswith(".21"),
               f"one /24: {a1} {a2}")
        expect(re.match(r"100\.(6[4-9]|[7-9]\d|1[01]\d|12[0-7])\.", a1), f"{a1} lies in 100.64.0.0/10")
        # Versions stay.
        log = dict(entries)["log\\utf8.log"]
        expect(b"version 2.3.0.117 on build 6.1.7601.24545" in log, "version numbers stay")
        # The registry export is still UTF-16LE with its byte-order mark.
        expect(dict(entries)["reg\\veltrane_machine.reg"].startswith(b"\xff\xfe"), "the BOM stays")
        expect(b"host0.obfuscated.invalid" in dict(entries)["ombrino\\Relay.cfg"], "the machine's full name")
    print(f"obfuscated package ok: {len(entries)} entries, {len(pairs)} map lines")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    fixture = sub.add_parser("fixture")
    fixture.add_argument("programdata")
    fixture.add_argument("bin", nargs="?")
    checker = sub.add_parser("check")
    checker.add_argument("package")
    checker.add_argument("--wine", action="store_true")
    for p in (fixture, checker):
        p.add_argument("--host-name", required=True)
        p.add_argument("--user", required=True)
    args = parser.parse_args()
    if args.command == "fixture":
        make_fixture(args.programdata, args.bin, args.host_name, args.user)
    else:
        check(args.package, args.host_name, args.user, args.wine)


if __name__ == "__main__":
    main()
