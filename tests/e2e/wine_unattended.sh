#!/usr/bin/env bash
# The Windows program run unattended under Wine: no window, no key presses. The package of the
# default prefix is checked whole; redirected output must be in the OEM code page, and a quote
# in the folder (cmd's escaped closing quote) must give exit code 2. Then Wine reports other
# Windows versions and the first line of info\osversion.txt must name each. Last, an obfuscated
# run must hide the prefix's computer name and an unusual user name, also in entry names, and
# refuse a words file it cannot use. With obfuscate-known, only a run with the customer's words
# and a further domain, which must hide those and the adapters' MACs as Windows writes them.
#   wine_unattended.sh <ombrion-support.exe> <a program with a version resource> [obfuscate-known]
set -uo pipefail
program=$(readlink -f "$1")
versioned=$(readlink -f "$2")
scenario=${3:-all}
here=$(cd "$(dirname "$0")" && pwd)

# A host name of its own, which Wine takes as the computer name.
if [ -z "${OMBRION_E2E_NS:-}" ]; then
    exec unshare -u env OMBRION_E2E_NS=1 bash "$0" "$@"
fi
hostname wzebra77 || { echo "FAIL: cannot set the host name" >&2; exit 1; }
export USER=qzorblax LOGNAME=qzorblax

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
# shellcheck source=product_setup.sh
. "$here/product_setup.sh"
wine_product "$versioned"

# run <folder>: the unattended program writing into <folder> (a Unix path), its output kept.
run() {
    local folder=$1
    wine "$program" --yes --output "Z:${folder//\//\\}" >"$work/stdout.txt" 2>&1
}

if [ "$scenario" = obfuscate-known ]; then
    logs=$drive/ProgramData/Veltrane/Ombrion/log
    python3 "$here/obfuscation_check.py" known-fixture "$logs" "$work/words.txt" || fail "fixture"
    # The installed executables' file version, which the file-version report finds, stays
    # wherever it stands, though no version word is before it.
    printf 'Relay 2.3.0.117 started from Setup-2.3.0.117.msi\r\n' >"$logs/version.log"
    wine "$program" --yes --obfuscate-words "Z:${work//\//\\}\\words.txt" --obfuscate-domain partner.example \
        --output "Z:${work//\//\\}\\known" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ -f "$work/known/Veltrane-Ombrion.zolv.map.txt" ] || fail "the words alone turn obfuscation on: no map"
    python3 - "$work/known/Veltrane-Ombrion.zolv" <<'PY' || fail "the known version"
import sys, zipfile
log = zipfile.ZipFile(sys.argv[1]).read("log\\version.log")
assert log == b"Relay 2.3.0.117 started from Setup-2.3.0.117.msi\r\n", log
print("the reported file version stays in a log")
PY
    python3 "$here/obfuscation_check.py" known-check "$work/known/Veltrane-Ombrion.zolv" || fail "the package"
    echo "wine obfuscate-known: ok"
    exit 0
fi

run "$work/out"
status=$?
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
python3 "$here/package_check.py" check "$work/out/Veltrane-Ombrion.zolv" --host wine --hostname "$(hostname)" ||
    fail "the package"
python3 "$here/summary_check.py" "$work/out/Veltrane-Ombrion.zolv" "$work/stdout.txt" || fail "the summary"
echo "default prefix: package ok"

# Without --yes and without a display, Wine would show the consent question nowhere and wait for
# ever: the run ends at once, saying why.
timeout 120 wine "$program" --output 'C:\no-display' >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "without a display: exit code $status: $(cat "$work/stdout.txt")"
grep -q "^ombrion-support cannot show its window here; use --yes (no display" "$work/stdout.txt" ||
    fail "without a display: $(cat "$work/stdout.txt")"
[ ! -e "$drive/no-display" ] || fail "without a display: the folder was made"
echo "without a display: exit code 1 at once"

# Redirected, the lines are in the OEM code page, which cmd and PowerShell read from a program
# that writes into a file or a pipe: "ü" is 0x81 in code pages 437 and 850 (0xFC in the ANSI
# code page 1252, C3 BC in UTF-8).
run "$work/J$(printf '\xc3\xbc')rgen"
status=$?
[ "$status" -eq 0 ] || fail "non-ASCII folder: exit code $status"
python3 - "$work/stdout.txt" <<'PY' || fail "the code page of redirected output"
import sys
last = open(sys.argv[1], "rb").read().rstrip(b"\r\n").split(b"\r\n")[-1]
assert last.startswith(b"The ZOLV file was written to Z:") and b"\\J\x81rgen\\Veltrane-Ombrion.zolv" in last, last
print("redirected output in the OEM code page: " + last.decode("cp437"))
PY

# What cmd makes of a folder with a trailing backslash before its closing quote: exit 2 at
# once, through "start /b /wait" as the README has an administrator type it.
printf '@start "" /b /wait "%s" --yes --output "Z:%s\\" --obfuscate\r\n@echo exit %%ERRORLEVEL%%\r\n' \
    "$(winepath -w "$program")" "${work//\//\\}\\quoted dir" >"$work/quoted.bat"
wine cmd /c "$(winepath -w "$work/quoted.bat")" >"$work/stdout.txt" 2>&1
grep -q "^exit 2" "$work/stdout.txt" || fail "a quoted trailing backslash: $(cat "$work/stdout.txt")"
# /b keeps the program in the batch file's console: the reason reaches the redirected output.
grep -q "backslash before a closing quote" "$work/stdout.txt" || fail "start /b: no reason: $(cat "$work/stdout.txt")"
[ ! -e "$work/quoted dir" ] && [ ! -e "$work/quoted dir\" --obfuscate" ] || fail "a quoted trailing backslash made a folder"
wine "$program" --yes --output 'C:\out dir" --obfuscate' >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a quote in the folder: exit code $status"
grep -q "backslash before a closing quote" "$work/stdout.txt" || fail "no hint: $(cat "$work/stdout.txt")"
echo "a quote in the folder: exit code 2"

# Wine's product type decides between the workstation and the server name of one version.
while read -r version major minor build service_pack workstation server; do
    wine reg add 'HKCU\Software\Wine' /v Version /d "$version" /f >/dev/null 2>&1 || fail "set $version"
    wineserver -w
    run "$work/$version"
    status=$?
    [ "$status" -eq 0 ] || fail "$version: exit code $status"
    python3 - "$work/$version/Veltrane-Ombrion.zolv" "$version" "$major" "$minor" "$build" "$service_pack" \
        "${workstation//_/ }" "${server//_/ }" <<'PY' || fail "$version"
import re, sys, zipfile
package, version, major, minor, build, service_pack, workstation, server = sys.argv[1:]
report = zipfile.ZipFile(package).read("info\\osversion.txt").decode("ascii").split("\n")
fields = dict(re.match(r"(\w+):\s+(\S+)", line).groups() for line in report[1:] if line)
assert (fields["MajorVersion"], fields["MinorVersion"], fields["BuildNumber"]) == (major, minor, build), fields
name = workstation if fields["ProductType"] == "1" else server
width = ", 64-bit" + ("" if service_pack == "-" else " Service Pack " + service_pack)
pattern = re.escape("Operating System:  " + name) + r"( [^,]+)?" + re.escape(width + " (Build " + build + ")")
assert re.fullmatch(pattern, report[0]), (report[0], pattern)
print("%-8s %s" % (version, report[0]))
PY
done <<'TABLE'
vista 6 0 6002 2 Windows_Vista_ Windows_Server_2008_
win7 6 1 7601 1 Windows_7_ Windows_Server_2008_R2_
win2008 6 0 6002 2 Windows_Vista_ Windows_Server_2008_
win81 6 3 9600 - Windows_8.1_ Windows_Server_2012_R2_
win10 10 0 18362 - Windows_10 Windows_Server_2016
TABLE
# Obfuscated: neither the computer name nor the user name is in any entry. A log names the
# user's profile folder, as logs do.
printf 'profile C:\\users\\%s\\AppData\r\n' "$USER" >"$drive/ProgramData/Veltrane/Ombrion/log/profile.log"
# Logs named after the host and an address, as logs are.
printf 'started on %s\r\n' "$(hostname)" >"$drive/ProgramData/Veltrane/Ombrion/log/$(hostname).log"
printf 'relay 192.168.77.20 up\r\n' >"$drive/ProgramData/Veltrane/Ombrion/log/relay-192.168.77.20.log"
wine reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
wineserver -w
wine "$program" --yes --obfuscate --output "Z:${work//\//\\}\\obfuscated" >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "obfuscated: exit code $status: $(cat "$work/stdout.txt")"
python3 - "$work/obfuscated/Veltrane-Ombrion.zolv" <<'PY' || fail "the obfuscated package"
import sys, zipfile
package = sys.argv[1]
entries = [(i.filename, zipfile.ZipFile(package).read(i)) for i in zipfile.ZipFile(package).infolist()]
for name, data in entries:
    assert not name.startswith("evt/"), name
    for value in ("wzebra77", "qzorblax"):
        for form in (value.encode(), value.encode("utf-16-le")):
            assert form not in data.lower(), (value, name)
    for value in ("wzebra77", "192.168.77.20"):
        assert value not in name.lower(), (value, name)
lines = open(package + ".map.txt", encoding="utf-8").read().splitlines()[1:]
originals = {line.split("\t")[1].lower() for line in lines}
assert {"wzebra77", "qzorblax"} <= originals, lines
# A name gets the stand-in its value gets in the text.
stand_in = {line.split("\t")[1]: line.split("\t")[0] for line in lines}["192.168.77.20"]
name = "log\\relay-" + stand_in + ".log"
assert name in dict(entries) and stand_in.encode() in dict(entries)[name], (name, sorted(dict(entries)))
computer = dict(entries)["info\\computername.txt"].decode()
assert "NetBIOS:                       host0\n" in computer, computer
print("obfuscated under Wine: %d entries, %d map lines" % (len(entries), len(lines)))
PY
# A words file that cannot be read, or holds no word, is a bad argument.
: >"$work/empty.txt"
for words in "$work/missing.txt" "$work/empty.txt"; do
    wine "$program" --yes --obfuscate-words "Z:${words//\//\\}" --output "Z:${work//\//\\}\\bad" \
        >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "--obfuscate-words $words: exit code $status"
    grep -qE "The file after '--obfuscate-words' (cannot be read|holds no words)" "$work/stdout.txt" ||
        fail "--obfuscate-words $words: $(cat "$work/stdout.txt")"
    [ ! -e "$work/bad" ] || fail "--obfuscate-words $words: something was written"
done
echo "wine: unreadable and empty words files give exit code 2"

# The log options: the times Windows reports for files whose times were set, the newest files
# first up to the limit, the crossing file's tail from a line start, older files recorded.
logdir=$drive/ProgramData/Veltrane/Ombrion/log
find "$logdir" -maxdepth 1 -type f -delete
seq -f '%09g' 1 100 >"$logdir/new.log" && touch -d "1 hour ago" "$logdir/new.log"
seq -f '%09g' 1 200 >"$logdir/mid.log" && touch -d "3 days ago" "$logdir/mid.log"
seq -f '%09g' 1 400 >"$logdir/old.log" && touch -d "20 days ago" "$logdir/old.log"
wine "$program" /? >"$work/stdout.txt" 2>&1 || fail "/?: exit code $?"
grep -q -- "--logs-max-size <size>" "$work/stdout.txt" || fail "/?: $(cat "$work/stdout.txt")"
wine "$program" --Yes --logs-since 10d --logs-max-size 1995 --output "Z:${work//\//\\}\\limited" >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "log options: exit code $status: $(cat "$work/stdout.txt")"
python3 - "$work/limited/Veltrane-Ombrion.zolv" "$logdir" <<'PY' || fail "the log options"
import os, sys, zipfile
package, logdir = sys.argv[1:]
with zipfile.ZipFile(package) as archive:
    entries = {i.filename: archive.read(i) for i in archive.infolist()}
logs = {name[4:]: data for name, data in entries.items() if name.startswith("log\\")}
original = {name: open(os.path.join(logdir, name), "rb").read() for name in ("new.log", "mid.log")}
assert sorted(logs) == ["mid.log", "new.log"], sorted(logs)
assert logs["new.log"] == original["new.log"]
assert len(logs["mid.log"]) == 990 and original["mid.log"].endswith(logs["mid.log"]), len(logs["mid.log"])
record = entries["ombrino\\logs-left-out.txt"].decode().split("\n")
assert record[1].split("\t")[0::3] == ["log\\mid.log", "cut: only its last 990 bytes packed"], record
assert record[2].split("\t")[0::3] == ["log\\old.log", "left out: older than --logs-since"], record
print("wine: --logs-since 10d --logs-max-size 1995 packs new.log, the last 990 bytes of mid.log")
PY
echo "wine unattended: ok"
