#!/usr/bin/env bash
# The Windows program under Wine, where the package and its map are written through named
# temporary files and files can be held without sharing: kills leave nothing behind for long,
# a second run is refused, and the map beside a package is always that package's own.
#   wine_field.sh <ombrion-support.exe> <a program with a version resource> <testhelper.exe>
set -uo pipefail
program=$(readlink -f "$1")
versioned=$(readlink -f "$2")
helper=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)

# A full disk is a small tmpfs of this script's own.
if [ -z "${OMBRION_E2E_NS:-}" ]; then
    exec unshare -m env OMBRION_E2E_NS=1 bash "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; umount "$work/full" "$work/ro" "$work/mapfull" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
# shellcheck source=product_setup.sh
. "$here/product_setup.sh"
wine_product "$versioned"
logs=$drive/ProgramData/Veltrane/Ombrion/log
out=$work/out
mkdir -p "$out"
package=$out/Veltrane-Ombrion.zolv
winout="Z:${out//\//\\}"

# start <stdout file> [options]: the unattended program in the background; its pid in $pid.
start() {
    local file=$1
    shift
    : >"$file"
    wine "$program" --yes --output "$winout" "$@" >"$file" 2>&1 &
    pid=$!
}
# packing <stdout file>: waits until the run packs the product's files.
packing() {
    for ((i = 0; i < 600; i++)); do
        grep -q "configuration files" "$1" && return 0
        sleep 0.05
    done
    return 1
}
# settle: waits for the prefix's programs to end. A killed run's child (reg.exe) may outlive it
# and wait for a reader that is gone; it is ended after a while.
settle() {
    timeout 30 wineserver -w || wineserver -k
}
leftovers() {
    (cd "$out" && ls -A | grep -E '^Veltrane-Ombrion\.zolv(\.map\.txt)?\.[0-9]+-[0-9a-z]+\.tmp$')
}

# full_disk_run <folder> <planted log> <what> <what is needed>: an obfuscated run into a full
# folder, which fails naming the full disk, the space and what was needed; the log goes.
# Wine's Qt finds no volume for a folder on Z:, so the free space may be missing there.
full_disk_run() {
    wine "$program" --yes --obfuscate --output "Z:${1//\//\\}" >"$work/stdout.txt" 2>&1
    status=$?
    rm -f "$logs/$2"
    [ "$status" -eq 1 ] || fail "$3: exit code $status: $(cat "$work/stdout.txt")"
    grep -Eq "^The ZOLV file could not be written to .*: [^:]+ \((.* free in .*; )?$4\)" "$work/stdout.txt" ||
        fail "$3: $(tail -n 1 "$work/stdout.txt")"
}

echo "== a kill while packing, then a normal run"
wine "$program" --yes --output "$winout" >"$work/stdout.txt" 2>&1 || fail "the first run: $(cat "$work/stdout.txt")"
cp "$package" "$work/earlier.zolv"
for i in 0 1; do
    head -c $((64 << 20)) /dev/urandom | base64 -w 120 >"$logs/big$i.log"
done
# One worker, so that packing lasts past the kill however many cores the machine has.
start "$work/killed.txt" --threads 1
packing "$work/killed.txt" || fail "packing did not begin"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the run ended before the kill"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
settle
cmp -s "$work/earlier.zolv" "$package" || fail "the kill changed the earlier package"
echo "left by the kill: $(leftovers | tr '\n' ' ')"
wine "$program" --yes --output "$winout" >"$work/stdout.txt" 2>&1 || fail "the run after the kill: $(cat "$work/stdout.txt")"
[ -z "$(leftovers)" ] || fail "temporary files stayed: $(leftovers)"
[ "$(ls -A "$out")" = "Veltrane-Ombrion.zolv" ] || fail "the folder holds: $(ls -A "$out")"
unzip -tqq "$package" >/dev/null || fail "the new package"
cmp -s "$work/earlier.zolv" "$package" && fail "the package was not replaced"

echo "== a killed run's lock after Wine's server was ended (the next run gets the same process id)"
# Each run is the first program of a new server, as after a reboot: its process id is that of the
# killed one, and only the start time in the lock tells the runs apart.
wineserver -k
start "$work/killed.txt" --threads 1
packing "$work/killed.txt" || fail "packing did not begin"
kill -0 "$pid" 2>/dev/null || fail "the run ended before the kill"
killed_pid=$(grep -a -o '^[0-9]*' "$out/Veltrane-Ombrion.zolv.lock" | head -n 1)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
wineserver -k
wine "$program" --yes --output "$winout" >"$work/stdout.txt" 2>&1 ||
    fail "the run after the server was ended: $(tail -n 1 "$work/stdout.txt")"
[ -z "$(leftovers)" ] || fail "temporary files stayed: $(leftovers)"
[ "$(ls -A "$out")" = "Veltrane-Ombrion.zolv" ] || fail "the folder holds: $(ls -A "$out")"
echo "the killed run (process $killed_pid) left its lock; the next run took it over"

echo "== two runs into one folder"
start "$work/first.txt" --threads 1
packing "$work/first.txt" || fail "the first run did not begin packing"
wine "$program" --yes --output "$winout" >"$work/second.txt" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the second run: exit code $status: $(cat "$work/second.txt")"
grep -q "^The ZOLV file could not be written to .*: Another run of this tool is writing a package into this folder" \
    "$work/second.txt" || fail "the second run: $(cat "$work/second.txt")"
kill -0 "$pid" 2>/dev/null || fail "the first run ended before the second was refused"
wait "$pid" || fail "the first run: $(cat "$work/first.txt")"
unzip -tqq "$package" >/dev/null || fail "the first run's package"
rm -f "$logs"/big*.log

echo "== a map held without sharing"
wine "$program" --yes --obfuscate --output "$winout" >"$work/stdout.txt" 2>&1 ||
    fail "an obfuscated run: $(cat "$work/stdout.txt")"
python3 "$here/map_check.py" pairing "$package" || fail "the map's pairing"
cp "$package" "$work/earlier.zolv"
cp "$package.map.txt" "$work/earlier.map.txt"
wine "$helper" hold "Z:${package//\//\\}.map.txt" 60 >"$work/held.txt" 2>&1 &
holder=$!
for ((i = 0; i < 200; i++)); do
    grep -q held "$work/held.txt" && break
    sleep 0.05
done
grep -q held "$work/held.txt" || fail "the map could not be held"
for options in "--obfuscate" ""; do
    wine "$program" --yes $options --output "$winout" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "held map, '$options': exit code $status: $(cat "$work/stdout.txt")"
    grep -q "^The ZOLV file could not be written to .*: The map of the earlier package, .*, could not be removed: " \
        "$work/stdout.txt" || fail "held map, '$options': $(tail -n 1 "$work/stdout.txt")"
    cmp -s "$work/earlier.zolv" "$package" || fail "held map, '$options': the package was replaced"
    cmp -s "$work/earlier.map.txt" "$package.map.txt" || fail "held map, '$options': the map changed"
    echo "held map, '$options': $(tail -n 1 "$work/stdout.txt")"
done
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
settle
[ -z "$(leftovers)" ] || fail "temporary files stayed: $(leftovers)"

echo "== the earlier package held without sharing (an upload in progress)"
wine "$helper" hold "Z:${package//\//\\}" 60 >"$work/held.txt" 2>&1 &
holder=$!
for ((i = 0; i < 200; i++)); do
    grep -q held "$work/held.txt" && break
    sleep 0.05
done
grep -q held "$work/held.txt" || fail "the package could not be held"
for options in "--obfuscate" ""; do
    wine "$program" --yes $options --output "$winout" >"$work/stdout.txt" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "held package, '$options': exit code $status: $(cat "$work/stdout.txt")"
    # ERROR_SHARING_VIOLATION in the system's words, not "Access denied."
    grep -Eq "^The ZOLV file could not be written to .*: The earlier package could not be replaced: .*(Sharing violation|used by another process)" \
        "$work/stdout.txt" || fail "held package, '$options': $(tail -n 1 "$work/stdout.txt")"
    cmp -s "$work/earlier.zolv" "$package" || fail "held package, '$options': the package was replaced"
    cmp -s "$work/earlier.map.txt" "$package.map.txt" || fail "held package, '$options': its map was lost"
    echo "held package, '$options': $(tail -n 1 "$work/stdout.txt")"
done
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
settle
[ -z "$(leftovers)" ] || fail "temporary files stayed: $(leftovers)"
[ "$(ls -A "$out" | tr '\n' ' ')" = "Veltrane-Ombrion.zolv Veltrane-Ombrion.zolv.map.txt " ] ||
    fail "the folder holds: $(ls -A "$out")"

echo "== a full disk"
full=$work/full
mkdir -p "$full"
# Room for the earlier pair and a little more, so that the run begins and the package does not fit.
room=$((($(stat -c %s "$work/earlier.zolv") + $(stat -c %s "$work/earlier.map.txt")) / 1024 + 96))
mount -t tmpfs -o size=${room}k tmpfs "$full" || fail "cannot mount a small disk"
# Text that does not deflate: an obfuscated package leaves binary data out.
head -c 400000 /dev/urandom | base64 -w 120 >"$logs/noise.log"
cp "$work/earlier.zolv" "$full/Veltrane-Ombrion.zolv" || fail "the earlier package does not fit the small disk"
cp "$work/earlier.map.txt" "$full/Veltrane-Ombrion.zolv.map.txt"
# ERROR_DISK_FULL in the system's words, with the space.
full_disk_run "$full" noise.log "full disk" "the package needs more than [1-9].*"
cmp -s "$work/earlier.zolv" "$full/Veltrane-Ombrion.zolv" || fail "full disk: the earlier package changed"
cmp -s "$work/earlier.map.txt" "$full/Veltrane-Ombrion.zolv.map.txt" || fail "full disk: its map changed"
echo "full disk: $(tail -n 1 "$work/stdout.txt")"
settle
umount "$full"

echo "== a read-only file system"
ro=$work/ro
mkdir -p "$ro"
mount -t tmpfs -o size=1m tmpfs "$ro" || fail "cannot mount a small disk"
echo "an earlier package" >"$ro/Veltrane-Ombrion.zolv"
mount -o remount,ro "$ro" || fail "cannot make it read-only"
wine "$program" --yes --output "Z:${ro//\//\\}" >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "read-only: exit code $status: $(cat "$work/stdout.txt")"
# ERROR_WRITE_PROTECT in the system's words; Wine's own for EROFS is ERROR_ACCESS_DENIED.
grep -Eiq "^The ZOLV file could not be written to .*Veltrane-Ombrion.zolv: [^:]*(write.protected|Access denied)" "$work/stdout.txt" ||
    fail "read-only: $(tail -n 1 "$work/stdout.txt")"
# A folder to make there: the reason it cannot be made, not that it is missing.
wine "$program" --yes --output "Z:${ro//\//\\}\\new folder" >"$work/stdout.txt" 2>&1
grep -Eiq "^The ZOLV file could not be written to .*new folder.Veltrane-Ombrion.zolv: [^:]*(write.protected|Access denied)" "$work/stdout.txt" ||
    fail "read-only, a folder to make: $(tail -n 1 "$work/stdout.txt")"
[ "$(cat "$ro/Veltrane-Ombrion.zolv")" = "an earlier package" ] || fail "read-only: the earlier package changed"
echo "read-only: $(tail -n 1 "$work/stdout.txt")"
settle
umount "$ro"

echo "== the map does not fit"
for ((i = 0; i < 4000; i++)); do echo "peer 10.$((i / 250)).$((i % 250)).7 connected"; done >"$logs/peers.log"
mapfull=$work/mapfull
mkdir -p "$mapfull"
wine "$program" --yes --obfuscate --output "Z:${mapfull//\//\\}" >"$work/stdout.txt" 2>&1 || fail "a run to measure"
package_size=$(stat -c %s "$mapfull/Veltrane-Ombrion.zolv")
map_size=$(stat -c %s "$mapfull/Veltrane-Ombrion.zolv.map.txt")
[ "$map_size" -gt 65536 ] || fail "the map is too small to test: $map_size"
rm -f "$mapfull"/*
mount -t tmpfs -o size=$(((package_size + 4095) / 4096 * 4 + 24))k tmpfs "$mapfull" || fail "cannot mount a small disk"
# ERROR_DISK_FULL in the system's words, with the map's size, not "Unknown error".
full_disk_run "$mapfull" peers.log "map full" "the map needs [0-9.]+ kB"
echo "map full: $(tail -n 1 "$work/stdout.txt")"
settle
umount "$mapfull"

echo "== kills around the moment the package takes its name"
begin=$(date +%s%N)
wine "$program" --yes --obfuscate --output "$winout" >"$work/stdout.txt" 2>&1 || fail "an obfuscated run"
run_ms=$((($(date +%s%N) - begin) / 1000000))
for percent in 40 55 70 80 88 94 98 102; do
    start "$work/killed.txt" --obfuscate
    sleep "$(awk -v ms="$run_ms" -v p="$percent" 'BEGIN { printf "%.3f", ms * p / 100000 }')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    settle
    python3 "$here/map_check.py" pairing "$package" >"$work/pairing.txt" ||
        fail "killed at $percent% of $run_ms ms: $(cat "$work/pairing.txt")"
    echo "killed at $percent% of $run_ms ms: $(cat "$work/pairing.txt")"
done
echo "wine field: ok"
