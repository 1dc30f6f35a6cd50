#!/usr/bin/env python3
"""Planted names, addresses and a user name in every kind of entry, and the check that an
obfuscated package holds none of them while its map leads back to each.

  obfuscation_check.py fixture <ProgramData folder> <bin folder> --host-name NAME --user USER [--known WORDS]
  obfuscation_check.py check <package> --host-name NAME --user USER [--wine] [--known]
  obfuscation_check.py known-fixture <log folder> <words file>
  obfuscation_check.py known-check <package>

Log files are named after the host and an address too. With --known the fixture also plants what is
known before collection: the customer's words (and writes them to the file WORDS), hosts of a
further domain, and this machine's own MACs in the forms Windows writes them; the check then expects
them replaced.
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


# Known before collection: given with --obfuscate-words and --obfuscate-domain.
WORDS = ["Zanthor Industries", "Quillfeather", "Br\u00fccklmeier"]
EXTRA_DOMAIN = "partner.example"
EXTRA_HOSTS = ["app3.partner.example", "DB9.Partner.Example"]


def named_logs(host):
    """Log file names that carry a value, as logs named after their server do."""
    return [host.lower() + "." + DOMAIN + ".log", "relay-" + NET_A1 + ".log"]


def own_macs():
    """This machine's hardware addresses, loopback aside, as Linux reports them."""
    macs = []
    root = "/sys/class/net"
    for name in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        try:
            with open(os.path.join(root, name, "address")) as f:
                mac = f.read().strip().lower()
        except OSError:
            continue
        if name != "lo" and re.fullmatch(r"([0-9a-f]{2}:){5}[0-9a-f]{2}", mac) and mac != "00:00:00:00:00:00":
            macs.append(mac)
    return macs


def mac_forms(mac):
    """A MAC as Windows tools and logs write it, beyond the usual ':' and '-' forms."""
    octets = mac.split(":")
    plain = "".join(octets)
    return [plain.upper(), plain, " ".join(octets).upper(), plain[0:4] + "." + plain[4:8] + "." + plain[8:12],
            "hex:" + ",".join(octets)]


def known_text():
    text = (
        f"2026-12-16 11:00:00 INFO licence of {WORDS[0]} ({WORDS[0].upper()}, {WORDS[0].lower()})\r\n"
        f"2026-12-16 11:00:01 INFO project {WORDS[1]}: {WORDS[1].lower()} sync done for {WORDS[2]}\r\n"
        f"2026-12-16 11:00:02 INFO partner hosts {EXTRA_HOSTS[0]}:8443 and \\\\{EXTRA_HOSTS[1]}\\share\r\n"
    )
    for mac in own_macs():
        text += "2026-12-16 11:00:03 INFO adapter " + " | ".join(mac_forms(mac)) + "\r\n"
    return text


def known_values():
    values = WORDS + [WORDS[0].upper(), WORDS[0].lower(), WORDS[1].lower()] + EXTRA_HOSTS
    for mac in own_macs():
        values += mac_forms(mac)
    return values


def planted(host, user):
    fqdn = host.lower() + "." + DOMAIN
    return [host, fqdn, DOMAIN, OTHER_HOST, user, NET_A1, NET_A2, SHARED, IPV6, IPV6_FULL,
            IPV6_LINK.split("%")[0], MAC_DASH, MAC_COLON, EMBEDDED, "192-168-77-66", "21a:2bff:fe3c:4d5e"]


def make_known_fixture(logs, words):
    with open(words, "w", encoding="utf-8") as f:
        f.write("\n".join(WORDS) + "\n\n")
    with open(os.path.join(logs, "known.log"), "wb") as f:
        f.write(known_text().encode("utf-8"))
    with open(os.path.join(logs, "known16.log"), "wb") as f:
        f.write(b"\xff\xfe" + known_text().encode("utf-16-le"))


def make_fixture(programdata, bin_folder, host, user, known=None):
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
    for name in named_logs(host):
        with open(os.path.join(logs, name), "wb") as f:
            f.write(t["log"].encode("utf-8"))
    with open(os.path.join(logs, "large.log"), "wb") as f:  # many blocks: names across their edges
        line = t["log"].encode("utf-8")
        for i in range(24000):
            f.write(b"%06d " % i + line)
    if known:
        make_known_fixture(logs, known)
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


def check_entry_names(entries, host, user, back):
    """No planted value in any entry name; a name gets the stand-in its value gets in the text."""
    values = planted(host, user)
    for name, _ in entries:
        for value in values:
            expect(value.lower() not in name.lower(), f"{value!r} is still in the entry name {name!r}")
    names = [n for n, _ in entries]
    fqdn = host.lower() + "." + DOMAIN
    for original in (fqdn, NET_A1):
        expect(original in back, f"{original!r} is not in the map")
    host_stand_in = next(iter(back[fqdn]))
    address_stand_in = next(iter(back[NET_A1]))
    for name in ("log\\" + host_stand_in + ".log", "log\\relay-" + address_stand_in + ".log"):
        expect(name in names, f"the log named after a value is {name!r}: {sorted(names)}")
        data = dict(entries)[name]
        expect(host_stand_in.encode() in data and address_stand_in.encode() in data,
               f"{name} holds the same stand-ins as its name")


def check_known(entries, back):
    """The customer's words, the further domain's hosts and the machine's own MACs are gone."""
    names = [n for n, _ in entries]
    expect("log\\known.log" in names and "log\\known16.log" in names, f"the known logs: {sorted(names)}")
    for name, data in entries:
        for value in known_values():
            for form in (value.encode("utf-8"), value.encode("utf-16-le")):
                expect(form not in data, f"{value!r} is still in {name}")
    for word in WORDS:
        stand_ins = back.get(word.lower(), set())
        expect(stand_ins and all(re.fullmatch(r"word\d+", s) for s in stand_ins),
               f"{word!r} maps to word1, word2, ...: {stand_ins}")
    for extra in EXTRA_HOSTS:
        expect(extra.lower() in back, f"{extra!r} is not in the map")


def read_map(package):
    map_path = package + ".map.txt"
    expect(os.path.isfile(map_path), "the map lies beside the package")
    with open(map_path, "rb") as f:
        # The first line names the package and its run.
        pairs = [line.split("\t") for line in f.read().decode("utf-8").splitlines()[1:]]
    back = {}
    for stand_in, original in pairs:
        back.setdefault(original.lower(), set()).add(stand_in)
    return back


def known_check(package):
    with zipfile.ZipFile(package) as archive:
        entries = [(i.filename, archive.read(i)) for i in archive.infolist()]
    check_known(entries, read_map(package))
    print(f"known values replaced: {len(entries)} entries")


def check(package, host, user, wine, known=False):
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
    check_entry_names(entries, host, user, back)
    if known:
        check_known(entries, back)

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
    checker.add_argument("--known", action="store_true")
    fixture.add_argument("--known", metavar="WORDS")
    for p in (fixture, checker):
        p.add_argument("--host-name", required=True)
        p.add_argument("--user", required=True)
    known_fixture = sub.add_parser("known-fixture")
    known_fixture.add_argument("logs")
    known_fixture.add_argument("words")
    known_checker = sub.add_parser("known-check")
    known_checker.add_argument("package")
    args = parser.parse_args()
    if args.command == "known-fixture":
        make_known_fixture(args.logs, args.words)
    elif args.command == "known-check":
        known_check(args.package)
    elif args.command == "fixture":
        make_fixture(args.programdata, args.bin, args.host_name, args.user, args.known)
    else:
        check(args.package, args.host_name, args.user, args.wine, args.known)


if __name__ == "__main__":
    main()
