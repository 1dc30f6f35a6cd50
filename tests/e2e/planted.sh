#!/usr/bin/env bash
# The real program on Linux, unattended, in folders where someone else planted things: links,
# FIFOs, the user's own files beside the package, a read-only or a full disk.
#   planted.sh <scenario> <program>
# Scenarios: links, lock-link, lock-fifo, temp-folder, user-files, read-only, map-disk-full,
# lock-disk-full, package-disk-full, lock-takeover-race.
set -uo pipefail
scenario=$1
program=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

# Read-only and full disks are small tmpfs mounts of their own.
case $scenario in
read-only | *disk-full)
    if [ -z "${OMBRION_E2E_NS:-}" ]; then
        exec unshare -m env OMBRION_E2E_NS=1 bash "$0" "$@"
    fi
    ;;
esac

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# shellcheck source=product_setup.sh
. "$here/product_setup.sh"
linux_scratch
out=$work/out
victims=$work/victims
mkdir -p "$out" "$victims" "$work/tmp"
export TMPDIR=$work/tmp

# run <options...>: the program, which must never wait for ever; its output in $work/stdout.txt.
run() {
    timeout 120 "$program" --yes --output "$out" "$@" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -ne 124 ] || fail "the run hung: $(cat "$work/stdout.txt")"
    last=$(tail -n 1 "$work/stdout.txt")
}
# unchanged <file> <contents>: a file outside the folder is as it was.
unchanged() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(cat "$1")" = "$2" ] || fail "$1 changed"
}

case $scenario in
links)
    # Links planted at the package, the earlier package's place and the map: the run replaces
    # or moves the links themselves, never what they point to, and the map is its owner's alone.
    for name in package earlier map map-earlier; do echo "someone else's $name" >"$victims/$name"; done
    ln -s "$victims/package" "$out/Veltrane-Ombrion.zolv"
    ln -s "$victims/earlier" "$out/Veltrane-Ombrion.zolv.earlier"
    ln -s "$victims/map" "$out/Veltrane-Ombrion.zolv.map.txt"
    ln -s "$victims/map-earlier" "$out/Veltrane-Ombrion.zolv.map.txt.earlier"
    ln -s "$victims/none" "$out/Veltrane-Ombrion.zolv.map.txt.none"
    run --obfuscate
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    for name in package earlier map map-earlier; do unchanged "$victims/$name" "someone else's $name"; done
    [ ! -e "$victims/none" ] || fail "a dangling link's target was made"
    [ -f "$out/Veltrane-Ombrion.zolv" ] && [ ! -L "$out/Veltrane-Ombrion.zolv" ] || fail "the package is no plain file"
    [ -f "$out/Veltrane-Ombrion.zolv.map.txt" ] && [ ! -L "$out/Veltrane-Ombrion.zolv.map.txt" ] || fail "the map is no plain file"
    [ "$(stat -c %a "$out/Veltrane-Ombrion.zolv.map.txt")" = 600 ] ||
        fail "the map's mode is $(stat -c %a "$out/Veltrane-Ombrion.zolv.map.txt")"
    unzip -tqq "$out/Veltrane-Ombrion.zolv" >/dev/null || fail "the package"
    python3 "$here/map_check.py" pairing "$out/Veltrane-Ombrion.zolv" || fail "the map's pairing"
    # A plain run with a link at the map: the earlier map goes, the link itself.
    rm "$out/Veltrane-Ombrion.zolv.map.txt"
    ln -s "$victims/map" "$out/Veltrane-Ombrion.zolv.map.txt"
    run
    [ "$status" -eq 0 ] || fail "plain run: exit code $status: $(cat "$work/stdout.txt")"
    unchanged "$victims/map" "someone else's map"
    [ "$(ls -A "$out" | tr '\n' ' ')" = "Veltrane-Ombrion.zolv Veltrane-Ombrion.zolv.map.txt.none " ] ||
        fail "the folder holds: $(ls -A "$out")"
    echo "$last"
    ;;
lock-link)
    # A lock that is a dangling link, three days old, is taken over (the link itself goes); a
    # fresh link at the lock is refused with its time, and nothing is read or made through it.
    ln -s "$victims/none" "$out/Veltrane-Ombrion.zolv.lock"
    touch -h -d "3 days ago" "$out/Veltrane-Ombrion.zolv.lock"
    run
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ ! -e "$victims/none" ] || fail "the link's target was made"
    [ ! -L "$out/Veltrane-Ombrion.zolv.lock" ] || fail "the link stayed"
    printf '1\nombrion-support\n%s\n' "$(hostname)" >"$victims/lock"
    ln -s "$victims/lock" "$out/Veltrane-Ombrion.zolv.lock"
    touch -h -d "2 hours ago" "$out/Veltrane-Ombrion.zolv.lock"
    when=$(date -d "2 hours ago" "+%Y-%m-%d %H:%M")
    run
    [ "$status" -eq 1 ] || fail "a fresh link: exit code $status: $(cat "$work/stdout.txt")"
    [ "$last" = "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Something that is no lock file of this tool (a link, a folder or a special file) stands at $out/Veltrane-Ombrion.zolv.lock since $when; it is taken over when it is a day old." ] ||
        fail "a fresh link: $last"
    unchanged "$victims/lock" "$(printf '1\nombrion-support\n%s' "$(hostname)")"
    echo "$last"
    ;;
lock-fifo)
    # A FIFO at the lock would block a reader for ever: the run is refused at once, with a line.
    mkfifo "$out/Veltrane-Ombrion.zolv.lock"
    run
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [[ $last == "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Something that is no lock file of this tool (a link, a folder or a special file) stands at $out/Veltrane-Ombrion.zolv.lock since "* ]] ||
        fail "last line: $last"
    [ -p "$out/Veltrane-Ombrion.zolv.lock" ] || fail "the FIFO was removed"
    echo "$last"
    ;;
temp-folder)
    # In the temporary folder: a link named like a scratch folder, to a folder whose lock names a
    # dead run, and a scratch folder whose lock is a FIFO. The cleanup follows neither and waits
    # on neither.
    mkdir -p "$victims/folder"
    echo "someone else's data" >"$victims/folder/precious.txt"
    printf '2147480000\nombrion-support\n%s\n' "$(hostname)" >"$victims/folder/owner.lock"
    ln -s "$victims/folder" "$TMPDIR/ombrion-support-abcdef"
    mkdir -p "$TMPDIR/ombrion-support-fedcba"
    mkfifo "$TMPDIR/ombrion-support-fedcba/owner.lock"
    run
    [ "$status" -eq 0 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    unchanged "$victims/folder/precious.txt" "someone else's data"
    [ -f "$victims/folder/owner.lock" ] || fail "the link's target lost its lock"
    [ -L "$TMPDIR/ombrion-support-abcdef" ] || fail "the planted link was removed"
    [ -p "$TMPDIR/ombrion-support-fedcba/owner.lock" ] || fail "the FIFO's folder was removed"
    echo "$last"
    ;;
user-files)
    # The user's own files beside the package, of names like the tool's temporary ones, stay
    # through a plain and an obfuscated run; what a killed run's lock names goes.
    for name in Veltrane-Ombrion.zolv.backup Veltrane-Ombrion.zolv.map.txt.backup Veltrane-Ombrion.zolv.2026Q4 \
        Veltrane-Ombrion.zolv.Q7x2Lp; do
        echo "the user's $name" >"$out/$name"
    done
    for options in "" "--obfuscate"; do
        echo "half a package" >"$out/Veltrane-Ombrion.zolv.4242-1x2y3z.tmp"
        printf '2147480000\nombrion-support\n%s\n\n\nstarted 77\nleaves Veltrane-Ombrion.zolv.4242-1x2y3z.tmp\n' \
            "$(hostname)" >"$out/Veltrane-Ombrion.zolv.lock"
        # shellcheck disable=SC2086
        run $options
        [ "$status" -eq 0 ] || fail "'$options': exit code $status: $(cat "$work/stdout.txt")"
        for name in Veltrane-Ombrion.zolv.backup Veltrane-Ombrion.zolv.map.txt.backup Veltrane-Ombrion.zolv.2026Q4 \
            Veltrane-Ombrion.zolv.Q7x2Lp; do
            unchanged "$out/$name" "the user's $name"
        done
        [ ! -e "$out/Veltrane-Ombrion.zolv.4242-1x2y3z.tmp" ] || fail "'$options': the killed run's temporary file stayed"
        [ ! -e "$out/Veltrane-Ombrion.zolv.lock" ] || fail "'$options': the lock stayed"
    done
    ;;
read-only)
    # A read-only file system, with an earlier package and for a folder still to be made: the
    # system's reason, not a guess.
    mount -t tmpfs -o size=1m tmpfs "$out" || fail "cannot mount a small disk"
    echo "an earlier package" >"$out/Veltrane-Ombrion.zolv"
    mount -o remount,ro "$out" || fail "cannot make it read-only"
    run
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ "$last" = "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Read-only file system" ] ||
        fail "last line: $last"
    timeout 120 "$program" --yes --output "$out/new folder" >"$work/stdout.txt" 2>&1
    [ "$(tail -n 1 "$work/stdout.txt")" = "The ZOLV file could not be written to $out/new folder/Veltrane-Ombrion.zolv: Read-only file system" ] ||
        fail "a folder to make: $(tail -n 1 "$work/stdout.txt")"
    [ "$(cat "$out/Veltrane-Ombrion.zolv")" = "an earlier package" ] || fail "the earlier package changed"
    echo "$last"
    ;;
map-disk-full)
    # The package fits and the map does not: the earlier pair stays, and the line names the full
    # disk with the space, as for the package.
    for ((i = 0; i < 4000; i++)); do echo "peer 10.$((i / 250)).$((i % 250)).7 connected"; done >"$logs/peers.log"
    run --obfuscate
    [ "$status" -eq 0 ] || fail "a run to measure: $(cat "$work/stdout.txt")"
    package_size=$(stat -c %s "$out/Veltrane-Ombrion.zolv")
    map_size=$(stat -c %s "$out/Veltrane-Ombrion.zolv.map.txt")
    [ "$map_size" -gt 65536 ] || fail "the map is too small to test: $map_size"
    rm -f "$out"/*
    # The package's pages, the lock's and the folder's, and a little more, but not the map's.
    pages=$(((package_size + 4095) / 4096 + 6))
    mount -t tmpfs -o size=$((pages * 4))k tmpfs "$out" || fail "cannot mount a small disk"
    run --obfuscate
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [[ $last =~ ^"The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: The map of obfuscated names could not be written to $out/Veltrane-Ombrion.zolv.map.txt: No space left on device ("[0-9.]+" "(bytes|kB|MB)" free in $out; the map needs "[0-9.]+" "(kB|MB)")"$ ]] ||
        fail "last line: $last"
    [ -z "$(ls -A "$out")" ] || fail "left behind: $(ls -A "$out")"
    umount "$out"
    echo "$last"
    ;;
lock-disk-full)
    # A disk full before the start: the lock cannot be written, and the line says why.
    mount -t tmpfs -o size=64k tmpfs "$out" || fail "cannot mount a small disk"
    head -c 1m /dev/zero >"$out/filler" 2>/dev/null
    run
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [ "$last" = "The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: The lock file $out/Veltrane-Ombrion.zolv.lock could not be created: No space left on device" ] ||
        fail "last line: $last"
    [ "$(ls -A "$out")" = "filler" ] || fail "left behind: $(ls -A "$out")"
    umount "$out"
    echo "$last"
    ;;
lock-takeover-race)
    # A killed run's lock, and three runs started at once on logs that take a while to pack: one
    # takes the lock over and writes, the others are refused, never one removing the lock that
    # another has just made.
    head -c 60000000 /dev/urandom | base64 >"$logs/big.log"
    for round in 1 2; do
        printf '2147480000\nombrion-support\n%s\n' "$(hostname)" >"$out/Veltrane-Ombrion.zolv.lock"
        for i in 1 2 3; do
            timeout 120 "$program" --yes --threads 2 --output "$out" >"$work/stdout$i.txt" 2>&1 &
        done
        wait
        written=$(grep -l "^The ZOLV file was written to " "$work"/stdout[123].txt | wc -l)
        refused=$(grep -l "^The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: Another run of this tool is writing a package into this folder" "$work"/stdout[123].txt | wc -l)
        [ "$written" -eq 1 ] && [ "$refused" -eq 2 ] ||
            fail "round $round: $written runs wrote, $refused were refused: $(tail -qn 1 "$work"/stdout[123].txt)"
        [ ! -e "$out/Veltrane-Ombrion.zolv.lock" ] || fail "round $round: the lock stayed"
    done
    echo "one of three wrote, twice"
    ;;
package-disk-full)
    # A small package, held whole in the file's buffer until it is written out at the end, on a
    # disk where all but its last page fits: the write that the disk cuts short is named too.
    head -c 6000 /dev/urandom | base64 >"$logs/noise.log"
    run
    [ "$status" -eq 0 ] || fail "a run to measure: $(cat "$work/stdout.txt")"
    package_size=$(stat -c %s "$out/Veltrane-Ombrion.zolv")
    [ "$package_size" -gt 4096 ] && [ "$package_size" -lt 16384 ] || fail "no package to test: $package_size bytes"
    rm -f "$out"/*
    # The lock's page and the package's but the last.
    mount -t tmpfs -o size=$((4 + (package_size - 1) / 4096 * 4))k tmpfs "$out" || fail "cannot mount a small disk"
    run
    [ "$status" -eq 1 ] || fail "exit code $status: $(cat "$work/stdout.txt")"
    [[ $last =~ ^"The ZOLV file could not be written to $out/Veltrane-Ombrion.zolv: No space left on device (" ]] ||
        fail "last line: $last"
    [ -z "$(ls -A "$out")" ] || fail "left behind: $(ls -A "$out")"
    umount "$out"
    echo "$last"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
echo "planted $scenario: ok"
