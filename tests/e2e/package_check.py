#!/usr/bin/env python3
"""The product data that the end-to-end runs plant, and the checks of the package they yield.

  package_check.py fixture <ProgramData folder> [--big-log] [--joined-log]
  package_check.py check <package> --host linux|wine [--hostname NAME]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

SECRET = b"SECRET-"

CONFIG = {
    "Relay.cfg": b"<relay>\r\n  <port>4711</port>\r\n</relay>\r\n",
    "Portal.cfg": b"<portal>\r\n        <password>SECRET-portal</password>\r\n"
                  b"  <password encrypted=\"false\">SECRET-portal-attr</password>\r\n"
                  b"  <password>\r\n    SECRET-portal-multi\r\n  </password>\r\n</portal>\r\n",
    "Ombrion.cfg": b"<ombrion>\n  <sha256key>SECRET-key</sha256key>\n  <name>J\xc3\xbcrgen</name>\n</ombrion>\n",
    "Logon.cfg": b"<logon>\n  <token>SECRET-token</token><secretBase32>SECRET-both</secretBase32>\n"
                 b"  <secretBase32>SECRET-base32</secretBase32>\n  <token value=\"SECRET-self\"/>\n</logon>\n",
    "Shield.cfg": b"<shield>\n  <geoipToken>SECRET-geoip</geoipToken>\n</shield>\n",
    "Viewer.cfg": b"<viewer>\n  <token kind=\"jwt\">SECRET-viewer\nSECRET-viewer-2</token>\n</viewer>\n",
}

MASKED = {
    "Portal.cfg": b"<portal>\n" + (b"<password>" + b"X" * 32 + b"</password>\n") * 3 + b"</portal>\n",
    "Ombrion.cfg": b"<ombrion>\n    <sha256key>" + b"X" * 32 + b"</sha256key>\n  <name>J\xc3\xbcrgen</name>\n</ombrion>\n",
    "Logon.cfg": b"<logon>\n    <token>XXXXXXXXX</token>\n    <secretBase32>" + b"X" * 26
                 + b"</secretBase32>\n    <token>XXXXXXXXX</token>\n</logon>\n",
    "Shield.cfg": b"<shield>\n    <geoipToken>XXXXXXXXX</geoipToken>\n</shield>\n",
    "Viewer.cfg": b"<viewer>\n" + b" " * 12 + b"<token>" + b"X" * 96 + b"</token>\n</viewer>\n",
}

LOGS = {
    "server.log": b"2026-12-16 10:00:00 INFO started\r\n",
    "ACCESS.LOG": b"GET / 200\n",
    "nodot": b"not taken: no dot in the name\n",
}


ZIPCHECK = pathlib.Path(__file__).resolve().parent.parent / "tools" / "ZipCheck.java"


def joined_log():
    """A log of several deflate blocks, so that its entry is made of blocks joined into one stream."""
    lines = (b"2026-12-16 10:%02d:%02d INFO [Relay] session %08x opened, queue %d\r\n"
             % (n // 60 % 60, n % 60, n * 7919 & 0xffffffff, n % 97) for n in range(60000))
    return b"".join(lines)


def make_fixture(programdata, big_log, joined):
    config = os.path.join(programdata, "Veltrane", "Ombrion")
    os.makedirs(os.path.join(config, "log", "archive"), exist_ok=True)
    for name, data in CONFIG.items():
        with open(os.path.join(config, name), "wb") as f:
            f.write(data)
    for name, data in LOGS.items():
        with open(os.path.join(config, "log", name), "wb") as f:
            f.write(data)
    with open(os.path.join(config, "log", "archive", "old.log"), "wb") as f:
        f.write(b"not taken: in a subfolder\n")
    if big_log:  # does not deflate: fills a small disk
        with open(os.path.join(config, "log", "big.log"), "wb") as f:
            f.write(os.urandom(1 << 20))
    if joined:
        with open(os.path.join(config, "log", "joined.log"), "wb") as f:
            f.write(joined_log())


def expect(condition, message):
    if not condition:
        print("FAIL: " + message, file=sys.stderr)
        sys.exit(1)


def check(package, host, hostname):
    expect(zipfile.is_zipfile(package), f"{package} is a complete ZIP file")
    # libarchive inflates every entry and checks its CRC; Java's ZipFile does the same in ZipCheck.
    for tool in (["unzip", "-tqq", package], ["7z", "t", package], ["bsdtar", "-xOf", package],
                 ["java", str(ZIPCHECK), package]):
        # A reader that is missing is a failure, not a check passed: tools/test.sh installs them all.
        expect(shutil.which(tool[0]) is not None, f"{tool[0]} is installed to read the package")
        # bsdtar writes the entries themselves to its output
        output = subprocess.DEVNULL if tool[0] == "bsdtar" else subprocess.PIPE
        result = subprocess.run(tool, stdout=output, stderr=subprocess.PIPE)
        expect(result.returncode == 0, f"{tool[0]} accepts the package: {result.stdout!r} {result.stderr!r}")
    with zipfile.ZipFile(package) as archive:
        expect(archive.testzip() is None, "every entry reads back")
        entries = {}
        for info in archive.infolist():
            entries.setdefault(info.filename, []).append(archive.read(info))
    names = set(entries)

    expected = {
        "info\\fileversions.txt", "info\\ombrionsrv.txt", "info\\osversion.txt", "info\\computername.txt",
        "info\\netstat.txt", "reg\\veltrane_machine.reg", "reg\\veltrane_user.reg",
        "log\\server.log", "log\\ACCESS.LOG", "evt/application.evt", "evt/system.evt", "info\\systeminfo.txt",
    } | {"ombrino\\" + name for name in CONFIG}
    expect(expected <= names, f"missing entries: {sorted(expected - names)}")
    expect("log\\nodot" not in names and "log\\old.log" not in names, "only dotted log files of the folder itself")
    expect("ombrino\\error.txt" not in names, "no error entry when every file is there")

    for name, datas in entries.items():
        for data in datas:
            expect(SECRET not in data and "SECRET-".encode("utf-16-le") not in data, f"no secret in {name}")
    for name, data in MASKED.items():
        copies = entries["ombrino\\" + name]
        expect(copies == [data], f"{name} is masked: {copies!r}")
    expect(entries["ombrino\\Relay.cfg"] == [CONFIG["Relay.cfg"]], "Relay.cfg copied byte for byte")
    expect(entries["log\\server.log"] == [LOGS["server.log"]], "the log file copied byte for byte")
    if "log\\joined.log" in entries:
        expect(entries["log\\joined.log"] == [joined_log()], "the log of joined blocks copied byte for byte")

    osversion = entries["info\\osversion.txt"][0]
    computer = entries["info\\computername.txt"][0].decode("utf-8").split("\n")
    service = entries["info\\ombrionsrv.txt"][0]
    versions = entries["info\\fileversions.txt"][0]
    failed = b"<Failed to retrieve version info!>"
    if host == "linux":
        expect(osversion.startswith(b"Operating System:  UNKNOWN\n"), f"the stand-in knows no version: {osversion!r}")
        expect(computer[0] == "Is joined to a Domain:         0 (Result: 0x00000a84)", computer[0])
        expect(computer[1] == "NetBIOS:                       " + hostname.upper()[:15], computer[1])
        expect(computer[2] == "DNS hostname:                  " + hostname, computer[2])
        expect(service == b"SVC Name:       ombrion\nOpen SCM:       Error 50\n", f"service report: {service!r}")
        expect(versions == b"  Ombrion.exe              : " + failed + b"\n  OmbrionAdmin.exe         : " + failed
               + b"\n\n  OmbrionAdminSA.exe       : " + failed + b"\n\n", f"file versions: {versions!r}")
        expect(entries["info\\netstat.txt"] == [b"Active Internet connections (fake)\n"], "netstat output")
        expect(entries["info\\systeminfo.txt"] == [b"Host Name: fake\r\n"], "systeminfo output")
        expect(entries["reg\\veltrane_machine.reg"][0].startswith(b"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane]"),
               "machine export")
        expect(entries["evt/system.evt"] == [b"Failed to open Event log System: 50\n"], "event log line")
    else:
        expect(osversion.startswith(b"Operating System:  Windows 7  Ultimate N, 64-bit Service Pack 1 (Build 7601)\n"),
               f"Wine's version: {osversion!r}")
        expect(b"ProductType:       1 ( WORKSTATION )\n" in osversion, "product type")
        expect(computer[0] == "Is joined to a Domain:         0 (Result: 0x00000078)", computer[0])
        expect(computer[1] == "NetBIOS:                       " + hostname.upper()[:15], computer[1])
        expect(service.endswith(b"Open Service:   Error 1060\n"), f"service report: {service!r}")
        expect(versions == b"  Ombrion.exe              : 2.3.0.117\n  OmbrionAdmin.exe         : 2.3.0.117\n\n"
               b"  OmbrionAdminSA.exe       : " + failed + b"\n\n", f"file versions: {versions!r}")
        expect(b"Active Connections" in entries["info\\netstat.txt"][0], "netstat output")
        for name, key in (("reg\\veltrane_machine.reg", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane]"),
                          ("reg\\veltrane_user.reg", "HKEY_CURRENT_USER\\SOFTWARE\\Veltrane]")):
            text = entries[name][0].decode("utf-16")
            expect(key in text, f"{name} holds the key: {text!r}")
        expect(entries["evt/system.evt"][0].startswith(b"Failed to write Event log System to C:/"), "event log line")
    print(f"package ok: {len(entries)} names")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    fixture = sub.add_parser("fixture")
    fixture.add_argument("programdata")
    fixture.add_argument("--big-log", action="store_true")
    fixture.add_argument("--joined-log", action="store_true")
    checker = sub.add_parser("check")
    checker.add_argument("package")
    checker.add_argument("--host", choices=["linux", "wine"], required=True)
    checker.add_argument("--hostname", default=os.uname().nodename)
    args = parser.parse_args()
    if args.command == "fixture":
        make_fixture(args.programdata, args.big_log, args.joined_log)
    else:
        check(args.package, args.host, args.hostname)


if __name__ == "__main__":
    main()
