#!/usr/bin/env bash
# The real program on Linux run unattended (--yes), with no display at all.
#   unattended.sh <scenario> <program>
# Scenarios: collect, plain-file, unprivileged, unwritable, leftovers, second-run, kill, obfuscate,
# bad-arguments, obfuscate-known, obfuscate-learned, options, secret-in-log, disk-full,
# logs, little-memory, no-display, not-installed, unreadable-config, large-config.
set -uo pipefail
scenario=$1
program=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

# The obfuscation scenario runs with a host name of its own, in a domain; the full disk is a
# small tmpfs of its own.
if [[ $scenario == obfuscate* ]] && [ -z "${OMBRION_E2E_NS:-}" ]; then
    exec unshare -u env OMBRION_E2E_NS=1 bash "$0" "$@"
fi
if [ "$scenario" = disk-full ] && [ -z "${OMBRION_E2E_NS:-}" ]; then
    exec unshare -m env OMBRION_E2E_NS=1 bash "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# shellcheck source=product_setup.sh
. "$here/product_setup.sh"
linux_scratch

expected_lines() {
    cat <<'TXT'
Collecting system data ...
>> Adding Ombrion file versions ...
>> Adding Ombrion service info ...
>> Adding OS version information ...
>> Adding computer name information ...
>> Adding net stat info ...
>> Adding registry info ...
>> Adding Ombrion configuration files ...
>> Adding application event log information ...
>> Adding system event log information ...
>> Adding System information ...

Done!
TXT
}

out=$work/out

# The program as nobody, writing into $out; its output in $work/stdout.txt.
run_as_nobody() {
    command -v setpriv >/dev/null || fail "setpriv is missing"
    cp "$program" "$work/bin/ombrion-support"
    mkdir -p "$out"
    chown -R nobody "$out" "$HOME" "$XDG_RUNTIME_DIR"
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
        "$work/bin/ombrion-support" --yes --output "$out" >"$work/stdout.txt" 2>&1
}

case $scenario in
collect)
    "$program" --yes --output "$out/new folder" >"$work/stdout.txt" 2>"$work/stderr.txt"
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stderr.txt")"
    package="$out/new folder/Veltrane-Ombrion.zolv"
    # The stand-in for the Windows services has no version resources, service manager or event log.
    { expected_lines; echo "The ZOLV file was written to $package, 4 problems recorded (file versions, service ombrion, event log Application, event log System)"; } |
        diff - "$work/stdout.txt" ||
        fail "standard output"
    python3 "$here/summary_check.py" "$package" "$work/stdout.txt" || fail "the summary"
    python3 "$here/package_check.py" check "$package" --host linux || fail "the package"
    [ "$(ls -A "$out/new folder")" = "Veltrane-Ombrion.zolv" ] || fail "more than the package: $(ls -A "$out/new folder")"
    ;;
secret-in-log)
    # Logs that repeat a token and a key of the configuration files, in UTF-8 and in UTF-16: the
    # final check replaces them there too and counts them by entry, never naming the value.
    printf '10:00 logon token SECRET-token accepted\r\n10:01 key SECRET-key SECRET-key\r\n' >"$logs/relay.log"
    printf '\xff\xfe' >"$logs/wide.log"
    printf 'geoip SECRET-geoip\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$logs/wide.log"
    # Compressed logs are inflated to be searched: where they repeat a value their cleaned text
    # goes in, a clean one goes in as it is; binary data that repeats one is left out.
    python3 - "$logs" <<'PY'
import gzip, io, sys, zipfile
logs = sys.argv[1]
open(logs + "/relay.1.log.gz", "wb").write(gzip.compress(b"10:02 token SECRET-token\r\n"))
open(logs + "/clean.1.log.gz", "wb").write(gzip.compress(b"10:03 nothing to hide\r\n"))
with zipfile.ZipFile(logs + "/relay_2026-11.zip", "w", zipfile.ZIP_STORED) as inner:
    inner.writestr("r2.log", b"10:04 key SECRET-key\r\n")
open(logs + "/crash.dmp", "wb").write(b"MDMP\0\0\0\0SECRET-key\0\0")
PY
    "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    python3 - "$out/Veltrane-Ombrion.zolv" <<'PY' || fail "the package"
import gzip, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = [(i.filename, archive.read(i)) for i in archive.infolist()]
for name, data in entries:
    assert b"SECRET-" not in data and "SECRET-".encode("utf-16-le") not in data, name
logs = dict(entries)
assert logs["log\\relay.log"] == (b"10:00 logon token " + b"X" * 12 + b" accepted\r\n10:01 key " + b"X" * 10 + b" "
                                   + b"X" * 10 + b"\r\n"), logs["log\\relay.log"]
assert logs["log\\wide.log"] == b"\xff\xfe" + ("geoip " + "X" * 12 + "\r\n").encode("utf-16-le"), logs["log\\wide.log"]
assert logs["log\\server.log"] == b"2026-12-16 10:00:00 INFO started\r\n"
assert logs["log\\relay.1.log"] == b"10:02 token " + b"X" * 12 + b"\r\n", logs["log\\relay.1.log"]
assert logs["log\\relay_2026-11.zip\\r2.log"] == b"10:04 key " + b"X" * 10 + b"\r\n"
assert gzip.decompress(logs["log\\clean.1.log.gz"]) == b"10:03 nothing to hide\r\n"
assert "log\\crash.dmp" not in logs and "log\\relay.1.log.gz" not in logs and "log\\relay_2026-11.zip" not in logs
errors = [d for n, d in entries if n == "ombrino\\error.txt"]
# Each entry holds the one before and more: the last holds every line.
assert errors and all(b.startswith(a) and b != a for a, b in zip(errors, errors[1:])), errors
expected = {b"Secret values of the configuration files found in log\\relay.log were replaced by X: 3",
            b"Secret values of the configuration files found in log\\wide.log were replaced by X: 1",
            b"Secret values of the configuration files found in log\\relay.1.log were replaced by X: 1",
            b"Secret values of the configuration files found in log\\relay_2026-11.zip\\r2.log were replaced by X: 1"}
lines = set(errors[-1].splitlines())
left_out = [l for l in lines if l.startswith(b"Ombrion log file ") and l.endswith(b"/crash.dmp was left out: it holds a "
            b"secret value of the configuration files, and binary or compressed data is never rewritten.")]
assert len(left_out) == 1 and lines - set(left_out) == expected, errors
print("secret values replaced in the logs and counted: " + errors[-1].decode().replace("\n", " | "))
PY
    ;;
plain-file)
    echo "a plain file" >"$work/plain"
    "$program" --yes --output "$work/plain" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "exit code $status"
    # Known before the first step: nothing is collected.
    [ "$(cat "$work/stdout.txt")" = "The ZOLV file could not be written to $work/plain/Veltrane-Ombrion.zolv: $work/plain is a file, not a folder." ] ||
        fail "output: $(cat "$work/stdout.txt")"
    [ "$(cat "$work/plain")" = "a plain file" ] || fail "the plain file was touched"
    ;;
unwritable)
    # A folder this user may not write: the run fails before the first step, at once.
    command -v setpriv >/dev/null || fail "setpriv is missing"
    cp "$program" "$work/bin/ombrion-support"
    mkdir -p "$out"
    chmod 755 "$out"
    chown -R nobody "$HOME" "$XDG_RUNTIME_DIR"
    start=$(date +%s%N)
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
        "$work/bin/ombrion-support" --yes --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ "$(cat "$work/stdout.txt")" = "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Permission denied" ] ||
        fail "output: $(cat "$work/stdout.txt")"
    [ "$elapsed_ms" -lt 1000 ] || fail "failing took $elapsed_ms ms"
    [ -z "$(ls -A "$out")" ] || fail "left behind: $(ls -A "$out")"
    echo "unwritable folder refused in $elapsed_ms ms"
    ;;
disk-full)
    # The package does not fit: the earlier package keeps its map, and the last line gives the
    # system's reason with the space there.
    mkdir -p "$out"
    mount -t tmpfs -o size=256k tmpfs "$out" || fail "cannot mount a small disk"
    # Text that does not deflate: an obfuscated package leaves binary data out.
    head -c 400000 /dev/urandom | base64 -w 120 >"$logs/noise.log"
    echo "an earlier package" >"$out/Veltrane-Ombrion.zolv"
    echo "its map" >"$out/Veltrane-Ombrion.zolv.map.txt"
    "$program" --yes --obfuscate --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    last=$(tail -n 1 "$work/stdout.txt")
    [[ $last =~ ^"The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: No space left on device ("[0-9.]+" "(bytes|kB|MB|GB)" free in $out; the package needs more than "[0-9.]+" "(bytes|kB|MB|GB)")"$ ]] ||
        fail "last line: $last"
    [ "$(cat "$out/Veltrane-Ombrion.zolv")" = "an earlier package" ] || fail "the earlier package changed"
    [ "$(cat "$out/Veltrane-Ombrion.zolv.map.txt")" = "its map" ] || fail "the earlier map changed"
    [ "$(ls -A "$out" | tr '\n' ' ')" = "Veltrane-Ombrion.zolv Veltrane-Ombrion.zolv.map.txt " ] ||
        fail "the folder holds: $(ls -A "$out")"
    umount "$out"
    echo "$last"
    ;;
leftovers)
    # What killed runs left: the package's and the map's temporary files, which the killed run's
    # lock beside them names, and a scratch folder whose lock names a process that is gone. A
    # live run's scratch folder, and files of like names that no lock names, stay.
    mkdir -p "$out" "$work/tmp"
    export TMPDIR=$work/tmp
    echo "half a package" >"$out/Veltrane-Ombrion.zolv.4242-1x2y3z.tmp"
    echo "half a map" >"$out/Veltrane-Ombrion.zolv.map.txt.4242-1x2y3z.tmp"
    printf '2147480000\nombrion-support\n%s\n\n\nstarted 77\nleaves %s\nleaves %s\n' "$(hostname)" \
        Veltrane-Ombrion.zolv.4242-1x2y3z.tmp Veltrane-Ombrion.zolv.map.txt.4242-1x2y3z.tmp >"$out/Veltrane-Ombrion.zolv.lock"
    echo "a user's note" >"$out/Veltrane-Ombrion.zolv.txt"
    echo "a user's copy" >"$out/Veltrane-Ombrion.zolv.Q7x2Lp"
    mkdir -p "$TMPDIR/ombrion-support-K1lled" "$TMPDIR/ombrion-support-Al1ve0"
    printf '2147480000\nombrion-support\n%s\n' "$(hostname)" >"$TMPDIR/ombrion-support-K1lled/owner.lock"
    echo "an export" >"$TMPDIR/ombrion-support-K1lled/zolvtemp.tmp"
    sleep 600 &
    sleeper=$!
    printf '%s\nsleep\n%s\n' "$sleeper" "$(hostname)" >"$TMPDIR/ombrion-support-Al1ve0/owner.lock"
    "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    kill "$sleeper"
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ "$(ls -A "$out" | sort | tr '\n' ' ')" = "Veltrane-Ombrion.zolv Veltrane-Ombrion.zolv.Q7x2Lp Veltrane-Ombrion.zolv.txt " ] ||
        fail "the folder holds: $(ls -A "$out")"
    [ ! -e "$TMPDIR/ombrion-support-K1lled" ] || fail "the killed run's scratch folder stayed"
    [ -e "$TMPDIR/ombrion-support-Al1ve0/owner.lock" ] || fail "a live run's scratch folder was removed"
    [ "$(ls -A "$TMPDIR")" = "ombrion-support-Al1ve0" ] || fail "the run left in the temporary folder: $(ls -A "$TMPDIR")"
    ;;
second-run)
    # A second run into the folder of a run that is collecting is refused at once; the first
    # goes on and writes its package.
    for i in 0 1; do
        head -c $((24 << 20)) /dev/urandom | base64 -w 120 >"$logs/big$i.log"
    done
    mkdir -p "$out"
    : >"$work/first.txt"
    "$program" --yes --output "$out" >"$work/first.txt" 2>&1 &
    first=$!
    for ((i = 0; i < 300; i++)); do
        grep -q "configuration files" "$work/first.txt" && break
        sleep 0.05
    done
    grep -q "configuration files" "$work/first.txt" || fail "the first run did not begin packing"
    start=$(date +%s%N)
    "$program" --yes --output "$out" >"$work/second.txt" 2>&1
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 1 ] || fail "second run: exit code $status: $(cat "$work/second.txt")"
    [ "$(cat "$work/second.txt")" = "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Another run of this tool is writing a package into this folder ($out/Veltrane-Ombrion.zolv.lock)." ] ||
        fail "second run: $(cat "$work/second.txt")"
    kill -0 "$first" 2>/dev/null || fail "the first run ended before the second was refused"
    wait "$first"
    status=$?
    [ "$status" -eq 0 ] || fail "first run: exit code $status: $(cat "$work/first.txt")"
    unzip -tqq "$out/Veltrane-Ombrion.zolv" >/dev/null || fail "the first run's package"
    [ "$(ls -A "$out")" = "Veltrane-Ombrion.zolv" ] || fail "the folder holds: $(ls -A "$out")"
    echo "second run refused in $elapsed_ms ms"
    ;;
unprivileged)
    # A log that this user may not read, between others it may: the others are packed, and one
    # error line names it.
    printf 'not for this user\n' >"$logs/locked.log"
    chmod 000 "$logs/locked.log"
    run_as_nobody
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    python3 - "$out/Veltrane-Ombrion.zolv" "$logs" <<'PY' || fail "the package"
import sys, zipfile
package, logs = sys.argv[1:]
with zipfile.ZipFile(package) as archive:
    names = archive.namelist()
    errors = [archive.read(i) for i in archive.infolist() if i.filename == "ombrino\\error.txt"]
for name in ("log\\server.log", "log\\ACCESS.LOG"):
    assert name in names, (name, names)
assert "log\\locked.log" not in names, names
assert errors, "no error entry"
line = ("Ombrion log file %s/locked.log could not be read: Permission denied\n" % logs).encode()
assert errors[-1] == line, errors[-1]
print("unreadable log reported: " + line.decode().strip())
PY
    ;;
unreadable-config)
    # Configuration files this user may not read: a line each with the system's reason, an empty
    # copy of a masked file, none of Relay.cfg, and the other files as ever.
    config=$PROGRAMDATA/Veltrane/Ombrion
    chmod 000 "$config/Portal.cfg" "$config/Relay.cfg"
    run_as_nobody
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [[ $(tail -n 1 "$work/stdout.txt") == "The ZOLV file was written to $out/Veltrane-Ombrion.zolv, "*" problems recorded ("*"configuration files and logs"* ]] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    python3 - "$out/Veltrane-Ombrion.zolv" "$config" <<'PY' || fail "the package"
import sys, zipfile
package, config = sys.argv[1:]
with zipfile.ZipFile(package) as archive:
    entries = {}
    for info in archive.infolist():
        entries.setdefault(info.filename, []).append(archive.read(info))
assert entries["ombrino\\Portal.cfg"] == [b""], entries.get("ombrino\\Portal.cfg")
assert "ombrino\\Relay.cfg" not in entries, "a copy of the unreadable Relay.cfg"
assert "ombrino\\Logon.cfg" in entries
lines = entries["ombrino\\error.txt"][-1].decode()
expected = ("Relay config file %s/Relay.cfg could not be read: Permission denied\n"
            "Portal config file %s/Portal.cfg could not be read: Permission denied\n" % (config, config))
assert lines == expected, lines
print("unreadable configuration files reported:\n" + lines.strip())
PY
    ;;
large-config)
    # A configuration file over 2 GiB: masked in pieces into a scratch file, with little memory;
    # its secret is masked in its copy and looked for in the logs all the same.
    config=$PROGRAMDATA/Veltrane/Ombrion
    python3 - "$config/Relay.cfg" <<'PY'
import sys
line = b'  <route from="10.0.0.1" to="srv-000000" weight="5"/>\r\n'
block = line * 20000
with open(sys.argv[1], "wb") as f:
    f.write(b"<relay>\r\n")
    for _ in range((2100 << 20) // len(block)):
        f.write(block)
    f.write(b'  <database connectionString="Server=db7;Password=Big-Pw-4455"/>\r\n</relay>\r\n')
PY
    printf '10:00 relay connects with Big-Pw-4455\r\n' >"$logs/relay.log"
    python3 - "$work/rss.txt" "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1 <<'PY'
import resource, subprocess, sys
status = subprocess.run(sys.argv[2:]).returncode
open(sys.argv[1], "w").write("%d %d\n" % (status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
    read -r status rss <"$work/rss.txt"
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    # No failure of the configuration files.
    [[ $(tail -n 1 "$work/stdout.txt") == "The ZOLV file was written to $out/Veltrane-Ombrion.zolv"* ]] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    [[ $(tail -n 1 "$work/stdout.txt") != *"configuration files and logs"* ]] || fail "last line: $(tail -n 1 "$work/stdout.txt")"
    [ "$rss" -lt 1048576 ] || fail "the run took $rss kB of memory"
    rm -f "$config/Relay.cfg"
    python3 - "$out/Veltrane-Ombrion.zolv" <<'PY' || fail "the package"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.read("log\\relay.log") == b"10:00 relay connects with XXXXXXXXXXX\r\n"
    size, tail = 0, b""
    with archive.open("ombrino\\Relay.cfg") as copy:
        while True:
            piece = copy.read(1 << 24)
            if not piece:
                break
            assert b"Big-Pw" not in tail[-16:] + piece
            size += len(piece)
            tail = (tail + piece)[-200:]
assert size > 2 << 30, size
assert tail.endswith(b'  <database connectionString="Server=db7;Password=XXXXXXXXXXXXXXXX"/>\n</relay>\n'), tail
print("a copy of %d bytes, its secret masked" % size)
PY
    echo "a configuration file over 2 GiB: $rss kB of memory"
    ;;
kill)
    # An earlier package, and logs that take seconds to pack: a kill at any moment leaves the
    # earlier package under the final name, byte for byte.
    mkdir -p "$out"
    cp "$here/package_check.py" "$work/earlier.zip.src"
    (cd "$work" && python3 -c "import zipfile; zipfile.ZipFile('$out/Veltrane-Ombrion.zolv','w').write('earlier.zip.src')")
    cp "$out/Veltrane-Ombrion.zolv" "$work/earlier.zolv"
    for i in 0 1 2 3; do
        head -c $((72 << 20)) /dev/urandom | base64 -w 120 >"$logs/big$i.log"
    done
    for delay in 0.3 1.5 3; do
        # Emptied before the start: the background job may open its output only after the first
        # look below, which would then find the line of the run before.
        : >"$work/stdout.txt"
        # One worker, so that packing lasts past the last kill however many cores the machine has.
        "$program" --yes --threads 1 --output "$out" >"$work/stdout.txt" 2>&1 &
        pid=$!
        for ((i = 0; i < 300; i++)); do
            grep -q "configuration files" "$work/stdout.txt" && break
            sleep 0.05
        done
        grep -q "configuration files" "$work/stdout.txt" || fail "packing did not begin"
        sleep "$delay"
        kill -0 "$pid" 2>/dev/null || fail "the run ended before the kill at $delay s"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        cmp -s "$work/earlier.zolv" "$out/Veltrane-Ombrion.zolv" || fail "killed $delay s into packing: the earlier package changed"
        echo "killed $delay s into packing: the earlier package is whole"
    done
    # Left alone, the same run replaces it with a complete package.
    "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1 || fail "the run after the kills"
    unzip -tqq "$out/Veltrane-Ombrion.zolv" >/dev/null || fail "the new package"
    ;;
obfuscate)
    # Names, addresses, MACs and the user name planted in every kind of entry, in ANSI, UTF-8
    # and UTF-16LE; the user name is in the product's folder too.
    host=ZebraSrv42 user=jzorblax
    hostname "${host,,}.corp.example" || fail "cannot set the host name"
    export USER=$user LOGNAME=$user
    export PROGRAMDATA=$HOME/$user/ProgramData
    python3 "$here/obfuscation_check.py" fixture "$PROGRAMDATA" "$work/planted-bin" --host-name "$host" --user "$user" ||
        fail "fixture"
    export PATH=$work/planted-bin:$PATH
    echo "an earlier map" >"$work/earlier.map.txt"
    "$program" --yes --obfuscate --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    package=$out/Veltrane-Ombrion.zolv
    # The two event logs, left out on purpose, are notes, not problems.
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $package, 2 problems recorded (file versions, service ombrion); 2 notes; the map of its obfuscated names is $package.map.txt" ] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    python3 "$here/summary_check.py" "$package" "$work/stdout.txt" || fail "the summary"
    python3 "$here/obfuscation_check.py" check "$package" --host-name "$host" --user "$user" || fail "the package"
    python3 "$here/map_check.py" pairing "$package" || fail "the map's pairing"
    # A run that fails leaves the map of the package before it as it was.
    cp "$package.map.txt" "$work/map.before"
    mv "$out" "$work/out.moved" && echo "a plain file" >"$out"
    "$program" --yes --obfuscate --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "a failed run: exit code $status"
    rm "$out" && mv "$work/out.moved" "$out"
    cmp -s "$work/map.before" "$package.map.txt" || fail "the failed run touched the earlier map"
    # The newest log, mostly Japanese UTF-16 behind its mark, cut by --logs-max-size: its tail has
    # no mark, and is still read as UTF-16, so the names in it go.
    python3 - "$PROGRAMDATA/Veltrane/Ombrion/log/relay-ja.log" "$host" <<'PY'
import sys
line = "2026-11-30 中継サーバーの接続を確立しました。利用者の設定を読み込みました。\r\n"
named = "接続先 %s 、設定 C:\\Users\\jsorensen\\AppData\\relay.ini\r\n" % sys.argv[2]
open(sys.argv[1], "wb").write(b"\xff\xfe" + "".join(line + (named if i % 20 == 0 else "") for i in range(600)).encode("utf-16-le"))
PY
    touch -d "+1 minute" "$PROGRAMDATA/Veltrane/Ombrion/log/relay-ja.log"
    "$program" --yes --obfuscate --logs-max-size 20K --output "$work/out-ja" >"$work/stdout.txt" 2>&1 ||
        fail "--logs-max-size 20K: $(cat "$work/stdout.txt")"
    python3 - "$work/out-ja/Veltrane-Ombrion.zolv" "$host" <<'PY' || fail "the cut UTF-16 log"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    data = archive.read("log\\relay-ja.log")
assert len(data) > 10000 and not data.startswith(b"\xff\xfe"), len(data)
for name in (sys.argv[2], sys.argv[2].lower(), sys.argv[2].upper(), "jsorensen"):
    assert name.encode("utf-16-le") not in data and name.encode() not in data, name
assert "host0".encode("utf-16-le") in data
PY
    rm "$PROGRAMDATA/Veltrane/Ombrion/log/relay-ja.log"
    # The machine's name inside longer words, which only the check after obfuscation finds: the last
    # line says how many it still replaced.
    printf 'job %sbackup done\r\njob %srestore done\r\n' "$host" "$host" >"$PROGRAMDATA/Veltrane/Ombrion/log/jobs.log"
    "$program" --yes --obfuscate --output "$work/out-clear" >"$work/stdout.txt" 2>&1 ||
        fail "names in clear: $(cat "$work/stdout.txt")"
    package=$work/out-clear/Veltrane-Ombrion.zolv
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $package, 2 problems recorded (file versions, service ombrion); 3 notes; the check after obfuscation replaced 2 names it found in clear; the map of its obfuscated names is $package.map.txt" ] ||
        fail "names in clear, last line: $(tail -n 1 "$work/stdout.txt")"
    python3 - "$package" "$host" <<'PY' || fail "names in clear: the log"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    data = archive.read("log\\jobs.log")
assert sys.argv[2].lower().encode() not in data.lower() and data.count(b"host0") == 2, data
PY
    rm "$PROGRAMDATA/Veltrane/Ombrion/log/jobs.log"
    # A words file that cannot be read or holds no word is a bad argument: nothing is written.
    : >"$work/empty.txt"
    printf '\n  \r\n' >"$work/blank.txt"
    printf 'Zanthor Industries\r\nserver\r\n' >"$work/common.txt"
    for case in "$work/missing.txt:cannot be read: $work/missing.txt: " "$work/empty.txt:holds no words: $work/empty.txt" \
        "$work/blank.txt:holds no words: $work/blank.txt" "$work:cannot be read: $work: " \
        "$work/common.txt:names 'server', a common word, which would be replaced everywhere: $work/common.txt"; do
        words=${case%%:*} reason=${case#*:}
        "$program" --yes --obfuscate-words "$words" --output "$work/bad" >"$work/stdout.txt" 2>"$work/stderr.txt"
        status=$?
        [ "$status" -eq 2 ] || fail "--obfuscate-words $words: exit code $status"
        grep -qF "The file after '--obfuscate-words' $reason" "$work/stderr.txt" ||
            fail "--obfuscate-words $words: $(cat "$work/stderr.txt")"
        [ ! -e "$work/bad" ] || fail "--obfuscate-words $words: something was written"
    done
    # The window run refuses it the same way, before any window.
    "$program" --obfuscate-words "$work/missing.txt" >"$work/stdout.txt" 2>"$work/stderr.txt"
    status=$?
    [ "$status" -eq 2 ] || fail "window run with a missing words file: exit code $status"
    grep -qF "cannot be read: $work/missing.txt: " "$work/stderr.txt" || fail "window run: $(cat "$work/stderr.txt")"
    echo "unreadable, empty and common words files: exit code 2 with the reason"
    ;;
obfuscate-known)
    # What the customer names and the machine's own adapters, known before collection. Either
    # option turns obfuscation on without --obfuscate.
    host=ZebraSrv42 user=jzorblax
    hostname "${host,,}.corp.example" || fail "cannot set the host name"
    export USER=$user LOGNAME=$user
    python3 "$here/obfuscation_check.py" fixture "$PROGRAMDATA" "$work/planted-bin" --host-name "$host" --user "$user" \
        --known "$work/words.txt" || fail "fixture"
    export PATH=$work/planted-bin:$PATH
    # The stand-in platform takes the NetBIOS domain from the environment.
    export USERDOMAIN=ZCORP7
    printf 'logon ZCORP7\\%s, USERDOMAIN=ZCORP7, profile C:\\Users\\%s.ZCORP7\r\n' "$user" "$user" \
        >"$PROGRAMDATA/Veltrane/Ombrion/log/netbios.log"
    "$program" --yes --obfuscate-words "$work/words.txt" --obfuscate-domain partner.example --output "$out" \
        >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    package=$out/Veltrane-Ombrion.zolv
    # The two event logs, left out on purpose, are notes, not problems.
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $package, 2 problems recorded (file versions, service ombrion); 2 notes; the map of its obfuscated names is $package.map.txt" ] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    python3 "$here/obfuscation_check.py" check "$package" --host-name "$host" --user "$user" --known || fail "the package"
    python3 - "$package" <<'PY' || fail "the NetBIOS domain"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        data = archive.read(info).lower()
        assert b"zcorp7" not in data and "zcorp7".encode("utf-16-le") not in data, info.filename
print("the NetBIOS domain is replaced")
PY
    ;;
obfuscate-learned)
    # A name learned from one shape late in one log stands bare early in another log and in the
    # registry export: it is gone from the whole package, and the map lists it once. The package
    # is the same for one thread, two and eight (its logs are replaced block by block on them).
    hostname srv01.kestrova.example || fail "cannot set the host name"
    export USER=svcombr LOGNAME=svcombr
    printf '#!/bin/sh\n[ "$1" = export ] || exit 1\nprintf "[%%s]\\r\\n\\"LastUserPlain\\"=\\"jsorensen\\"\\r\\n\\"LastServer\\"=\\"fs01\\"\\r\\n" "$2" >"$3"\n' \
        >"$work/bin/reg.exe"
    printf '2026-12-16 09:00:00 from fs01 user jsorensen ok\r\n<user>jsorensen</user>\r\nJSORENSEN FS01\r\n' \
        >"$logs/a-early.log"
    python3 - "$logs" <<'PY'
import os, sys
lines = "".join("2026-12-16 10:%02d:%02d poll ok from 10.4.%d.%d\r\n" % (i // 60 % 60, i % 60, i % 7, i % 250)
                for i in range(100000))
late = "2026-12-16 11:00:00 opened C:\\Users\\jsorensen\\AppData as KESTROVA\\jsorensen on fs01.kestrova.example\r\n"
with open(os.path.join(sys.argv[1], "z-late.log"), "wb") as f:
    f.write(("from fs01 user jsorensen ok\r\n" + lines + late).encode())
with open(os.path.join(sys.argv[1], "m-utf16.log"), "wb") as f:
    f.write(b"\xff\xfe" + ("from fs01 user jsorensen ok\r\n" + late).encode("utf-16-le"))
# A UTF-16 log behind one stray byte, after 8-bit lines: every name in it goes, the machine's own too.
with open(os.path.join(sys.argv[1], "n-stray.log"), "wb") as f:
    f.write(b"2026-12-16 09:00:00 8-bit head\r\n" * 200 + b"\x01"
            + ("host srv01 from fs01 user jsorensen ok at \\\\db9\\share\r\n" + late).encode("utf-16-le"))
# Compressed logs named after another host, which an obfuscated package leaves out, naming them
# in error.txt.
for extension in (".log.bz2", ".log.xz", ".log.zst", ".log.lz4", ".tar.gz", ".log.1"):
    with open(os.path.join(sys.argv[1], "db7.kestrova.example" + extension), "wb") as f:
        f.write(b"\x00\x01\x02\xff" * 64)
PY
    for threads in 1 2 8; do
        "$program" --yes --obfuscate --obfuscate-domain kestrova.example --threads $threads --output "$work/out$threads" \
            >"$work/stdout$threads.txt" 2>&1 || fail "--threads $threads: $(cat "$work/stdout$threads.txt")"
    done
    python3 - "$work/out1/Veltrane-Ombrion.zolv" "$work/out2/Veltrane-Ombrion.zolv" "$work/out8/Veltrane-Ombrion.zolv" \
        <<'PY' || fail "the learned names"
import sys, zipfile
runs = []
for path in sys.argv[1:]:
    with zipfile.ZipFile(path) as archive:
        entries = [(info.filename, archive.read(info)) for info in archive.infolist()]
    for name, data in entries:
        for original in ("jsorensen", "fs01"):
            for form in (original.encode(), original.encode("utf-16-le")):
                assert form not in name.lower().encode() and form not in data.lower(), (path, name, original)
    assert any(name == "reg\\veltrane_user.reg" and b'"LastUserPlain"="user' in data for name, data in entries)
    stray = [data for name, data in entries if name == "log\\n-stray.log"]
    assert stray and "host host0 from host".encode("utf-16-le") in stray[0], stray
    assert "srv01".encode("utf-16-le") not in stray[0].lower() and "db9".encode("utf-16-le") not in stray[0].lower(), stray
    errors = b"".join(data for name, data in entries if name == "ombrino\\error.txt").decode()
    assert errors.count(".obfuscated.invalid.") >= 6 and "left out" in errors, errors
    assert "db7" not in errors.lower() and not any("db7" in name.lower() for name, data in entries), errors
    with open(path + ".map.txt", "rb") as f:
        header, body = f.read().split(b"\n", 1)
    assert body.count(b"\tjsorensen\n") == 1 and body.count(b"\tfs01.kestrova.example\n") == 1, body
    # The text entries carry the time they were added and the run its own id: all else is the same.
    # The summary tells the run's times.
    runs.append(([(name, data) for name, data in entries if name != "ombrino\\summary.txt"], body))
for threads, run in zip((2, 8), runs[1:]):
    for one, other in zip(runs[0][0], run[0]):
        assert one == other, ("the package differs between one thread and %d" % threads, one[0], other[0])
    assert runs[0] == run, "the package differs between one thread and %d" % threads
print("learned names gone from every entry; the same for 1, 2 and 8 threads")
PY
    ;;
bad-arguments)
    # What cmd makes of --output "<folder>\" --obfuscate: one folder with a quote that swallows
    # the rest. Refused with exit 2 and one line that names the trailing backslash; and Qt's
    # options belong to the window run only.
    expect_bad() {
        "$program" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"
        status=$?
        [ "$status" -eq 2 ] || fail "$*: exit code $status"
        [ ! -s "$work/stdout.txt" ] || fail "$*: standard output: $(cat "$work/stdout.txt")"
        [ "$(wc -l <"$work/stderr.txt")" -eq 1 ] || fail "$*: not one line: $(cat "$work/stderr.txt")"
        [ ! -e "$out" ] || fail "$*: the output folder was made"
    }
    expect_bad --yes --output "$out\" --obfuscate"
    grep -q 'contains a quote.*backslash before a closing quote' "$work/stderr.txt" ||
        fail "no hint: $(cat "$work/stderr.txt")"
    expect_bad --output "$out\" --obfuscate --yes"
    expect_bad --yes -style fusion --output "$out"
    grep -q "Qt's option '-style' applies only to the run with a window" "$work/stderr.txt" ||
        fail "-style: $(cat "$work/stderr.txt")"
    cat "$work/stderr.txt"
    ;;
options)
    # A bad value ends the run at once, with exit code 2 and one line on standard error.
    for bad in "--threads 0" "--threads x" "--priority fast"; do
        # shellcheck disable=SC2086
        "$program" --yes --output "$out" $bad >"$work/stdout.txt" 2>"$work/stderr.txt"
        status=$?
        [ "$status" -eq 2 ] || fail "$bad: exit code $status"
        [ ! -s "$work/stdout.txt" ] || fail "$bad: standard output: $(cat "$work/stdout.txt")"
        [ "$(wc -l <"$work/stderr.txt")" -eq 1 ] || fail "$bad: standard error: $(cat "$work/stderr.txt")"
        [ ! -e "$out" ] || fail "$bad: the output folder was made"
        echo "$bad: exit code 2, $(cat "$work/stderr.txt")"
    done

    # Logs that take a moment, and commands that note their nice value and scheduling policy
    # (fields 19 and 41 of stat).
    head -c $((48 << 20)) /dev/urandom | base64 -w 120 >"$logs/big.log"
    for command in netstat systeminfo; do
        printf '#!/bin/sh\nsed "s/.*) //" /proc/$$/stat | cut -d" " -f17,39 >"%s/%s.policy"\n' "$work" "$command" >"$work/bin/$command"
    done
    # One worker at normal priority against eight in background: the same package. Only the times
    # of the text entries, stamped as they are added, differ between two runs.
    "$program" --yes --threads 1 --priority normal --output "$out/one" >"$work/stdout.txt" 2>&1 ||
        fail "--threads 1: $(cat "$work/stdout.txt")"
    "$program" --yes --threads 8 --output "$out/eight" >"$work/stdout.txt" 2>&1 &
    pid=$!
    # While it packs, some of its threads are at background priority (nice 13, SCHED_OTHER).
    lowered=0
    while kill -0 "$pid" 2>/dev/null; do
        for stat in /proc/"$pid"/task/*/stat; do
            [ "$(sed 's/.*) //' "$stat" 2>/dev/null | cut -d' ' -f17,39)" = "13 0" ] && lowered=1
        done
        sleep 0.02
    done
    wait "$pid" || fail "--threads 8: $(cat "$work/stdout.txt")"
    [ "$lowered" = 1 ] || fail "no thread at background priority while packing"
    # The commands the collector starts, before and after the log folder, run at normal priority.
    for command in netstat systeminfo; do
        [ "$(cat "$work/$command.policy")" = "0 0" ] || fail "$command ran with nice and policy $(cat "$work/$command.policy")"
    done
    python3 - "$out/one/Veltrane-Ombrion.zolv" "$out/eight/Veltrane-Ombrion.zolv" <<'PY' || fail "the packages differ"
import struct, sys, zipfile

def entries(path):
    """Each entry's name and stored bytes, but the summary's, which tells the run and its options."""
    data = open(path, "rb").read()
    result = []
    for info in zipfile.ZipFile(path).infolist():
        if info.filename == "ombrino\\summary.txt":
            continue
        name, extra = struct.unpack_from("<HH", data, info.header_offset + 26)
        start = info.header_offset + 30 + name + extra
        result.append((info.filename, info.CRC, data[start:start + info.compress_size]))
    return result

one, eight = sys.argv[1:]
assert entries(one) == entries(eight), "the packages differ beyond the times and the summary"
logs = lambda path: [(i.filename, i.date_time) for i in zipfile.ZipFile(path).infolist() if i.filename.startswith("log\\")]
assert logs(one) == logs(eight) and len(logs(one)) > 1, (logs(one), logs(eight))
print("--threads 1 --priority normal and --threads 8: the same entries, %d" % len(entries(one)))
PY
    ;;
logs)
    # A log folder with set times and sizes: lines of 10 bytes, newest first new.log (1000 bytes,
    # an hour old), mid.log (2000, three days), old.log (4000, twenty days).
    rm -rf "$logs" && mkdir -p "$logs"
    make_log() { seq -f '%09g' 1 "$2" >"$logs/$1" && touch -d "$3" "$logs/$1"; }
    make_log new.log 100 "1 hour ago"
    make_log mid.log 200 "3 days ago"
    make_log old.log 400 "20 days ago"
    # A bad value ends the run before anything is collected.
    for bad in "--logs-since yesterday" "--logs-max-size 0" "--logs-max-size 5X" "--logs-since 2999-01-01"; do
        # shellcheck disable=SC2086
        "$program" --yes --output "$out" $bad >"$work/stdout.txt" 2>"$work/stderr.txt"
        status=$?
        [ "$status" -eq 2 ] || fail "$bad: exit code $status"
        [ ! -s "$work/stdout.txt" ] || fail "$bad: standard output: $(cat "$work/stdout.txt")"
        [ "$(wc -l <"$work/stderr.txt")" -eq 1 ] || fail "$bad: standard error: $(cat "$work/stderr.txt")"
        [ ! -e "$out" ] || fail "$bad: the output folder was made"
        echo "$bad: exit code 2, $(cat "$work/stderr.txt")"
    done
    # Ten days back and 1995 bytes: new.log whole, the end of mid.log from a line start, old.log
    # too old. Then the size alone, exactly two files.
    "$program" --yes --logs-since 10d --logs-max-size 1995 --output "$out/both" >"$work/stdout.txt" 2>&1 ||
        fail "both: $(cat "$work/stdout.txt")"
    python3 "$here/summary_check.py" "$out/both/Veltrane-Ombrion.zolv" "$work/stdout.txt" || fail "both: the summary"
    "$program" --YES --LOGS-MAX-SIZE 3000 --output "$out/size" >"$work/stdout.txt" 2>&1 ||
        fail "size: $(cat "$work/stdout.txt")"
    python3 - "$out/both/Veltrane-Ombrion.zolv" "$out/size/Veltrane-Ombrion.zolv" "$logs" <<'PY' || fail "the packages"
import os, sys, zipfile
both, size, logs = sys.argv[1:]
original = {name: open(os.path.join(logs, name), "rb").read() for name in os.listdir(logs)}

def read(path):
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        entries = {i.filename: archive.read(i) for i in archive.infolist()}
    logs = {name[4:]: data for name, data in entries.items() if name.startswith("log\\")}
    record = entries["ombrino\\logs-left-out.txt"].decode().split("\n")
    return logs, record

logs_both, record = read(both)
assert sorted(logs_both) == ["mid.log", "new.log"], sorted(logs_both)
assert logs_both["new.log"] == original["new.log"]
tail = logs_both["mid.log"]
assert len(tail) == 990 and original["mid.log"].endswith(tail), len(tail)
assert original["mid.log"][-len(tail) - 1:-len(tail)] == b"\n", "the tail begins a line"
assert record[0].startswith("Log files left out or cut by --logs-since ") and "--logs-max-size 1995 bytes" in record[0], record[0]
fields = record[1].split("\t")
assert fields[0] == "log\\mid.log" and fields[1] == "2000 bytes" and fields[3] == "cut: only its last 990 bytes packed", fields
fields = record[2].split("\t")
assert fields[0] == "log\\old.log" and fields[1] == "4000 bytes" and fields[3] == "left out: older than --logs-since", fields
assert record[3:] == [""], record

logs_size, record = read(size)
assert logs_size == {"new.log": original["new.log"], "mid.log": original["mid.log"]}, sorted(logs_size)
assert record[1].split("\t")[0::3] == ["log\\old.log", "left out: over --logs-max-size"], record
print("--logs-since 10d --logs-max-size 1995: new.log whole, the last 990 bytes of mid.log, old.log recorded")
PY
    ;;
little-memory)
    # A server in trouble: 256 MiB of logs on 16 workers in 600,000 KiB of address space. The
    # workers share the blocks in flight and the heap, so the package is written whole.
    # AddressSanitizer reserves terabytes of address space for its shadow: no such limit fits it.
    if grep -qa __asan_init "$program"; then
        echo "skipped: the program is built with AddressSanitizer"
        exit 0
    fi
    rm -rf "$logs" && python3 "$here/../../bench/make_logs.py" "$logs" 256 8 >/dev/null || fail "logs"
    (ulimit -v 600000 && exec "$program" --yes --threads 16 --output "$out") >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(tail -n 5 "$work/stdout.txt")"
    package="$out/Veltrane-Ombrion.zolv"
    # The problems of every run of this fixture on Linux, and no other.
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $package, 4 problems recorded (file versions, service ombrion, event log Application, event log System)" ] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    unzip -tqq "$package" >/dev/null || fail "unzip -t"
    python3 - "$package" "$logs" <<'PY' || fail "the logs in the package"
import os, sys, zipfile, zlib
package, logs = sys.argv[1:]
with zipfile.ZipFile(package) as archive:
    for name in sorted(os.listdir(logs)):
        with archive.open("log\\" + name) as entry, open(os.path.join(logs, name), "rb") as original:
            while True:
                a, b = entry.read(1 << 20), original.read(1 << 20)
                if a != b:
                    sys.exit("%s differs" % name)
                if not a:
                    break
print("%d logs of %d MiB whole under ulimit -v 600000 with 16 workers" % (
    len(os.listdir(logs)), sum(os.path.getsize(os.path.join(logs, n)) for n in os.listdir(logs)) >> 20))
PY
    ;;
no-display)
    # The window run needs a display; without one it says so, instead of Qt's abort.
    "$program" --output "$out" >"$work/stdout.txt" 2>"$work/stderr.txt"
    status=$?
    [ "$status" -eq 1 ] || fail "exit code $status"
    [ "$(cat "$work/stderr.txt")" = "ombrion-support cannot show its window here; use --yes (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)" ] ||
        fail "standard error: $(cat "$work/stderr.txt")"
    [ ! -e "$out" ] || fail "the output folder was made"
    # A display that is named but cannot be reached (a closed session): the same, not Qt's abort.
    display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    env -u WAYLAND_DISPLAY DISPLAY=:$display "$program" --output "$out" >"$work/stdout.txt" 2>"$work/stderr.txt"
    status=$?
    [ "$status" -eq 1 ] || fail "a display that cannot be reached: exit code $status: $(cat "$work/stderr.txt")"
    [ "$(tail -n 1 "$work/stderr.txt")" = "ombrion-support cannot show its window here; use --yes (the display DISPLAY=:$display cannot be opened)" ] ||
        fail "a display that cannot be reached: standard error: $(cat "$work/stderr.txt")"
    [ ! -e "$out" ] || fail "a display that cannot be reached: the output folder was made"
    ;;
not-installed)
    # A machine without the product: the package is still written, and the last line says so.
    rm -rf "$PROGRAMDATA/Veltrane" "$XDG_CONFIG_DIRS/Veltrane"
    "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $out/Veltrane-Ombrion.zolv, Ombrion is not installed on this machine, 4 problems recorded (service ombrion, configuration files and logs, event log Application, event log System)" ] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    # Two missing files: each a problem, with the service and the event logs.
    mkdir -p "$PROGRAMDATA/Veltrane/Ombrion"
    for name in Relay Portal Ombrion Logon; do echo "<x/>" >"$PROGRAMDATA/Veltrane/Ombrion/$name.cfg"; done
    "$program" --yes --output "$out" >"$work/stdout.txt" 2>&1 || fail "exit code $?: $(cat "$work/stdout.txt")"
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file was written to $out/Veltrane-Ombrion.zolv, 5 problems recorded (service ombrion, configuration files and logs, event log Application, event log System)" ] ||
        fail "last line: $(tail -n 1 "$work/stdout.txt")"
    python3 "$here/summary_check.py" "$out/Veltrane-Ombrion.zolv" "$work/stdout.txt" || fail "the summary"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
echo "unattended $scenario: ok"
