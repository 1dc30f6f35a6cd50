#!/usr/bin/env bash
# How much of the machine the tool leaves to the server's own work. A stand-in service runs one
# CPU-bound process per core at normal priority and reports the work it does per second: alone,
# then while the real program packs a 256 MiB log set unattended with its default options, then
# with --priority normal. Prints the work kept (during / alone) and how long the packing took.
# At background priority on a busy machine the packing takes as long as the machine leaves it: the
# work is measured over at most the first <window> seconds of packing, and a run still packing
# then is stopped (its earlier package, if any, stays whole) and shown as "> <window>".
# The packing time is also set against the time it takes with no stand-ins running ("x alone").
#   polite.sh [rounds] [window]   (default 2 rounds, 120 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
. "$root/bench/lib.sh"
install_packages "${BUILD_PACKAGES[@]}" python3

bench_build "$root/build-bench" "$root" ombrion-support
program=$root/build-bench/bin/ombrion-support

rounds=${1:-2}
window=${2:-120}
cores=$(nproc)
work=$(mktemp -d)
hogs=()
cleanup() {
    [ ${#hogs[@]} -eq 0 ] || kill "${hogs[@]}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The product as the program finds it on this host, with stand-ins for the Windows commands.
export PROGRAMDATA=$work/ProgramData HOME=$work/home XDG_CONFIG_DIRS=$work/xdg
mkdir -p "$HOME" "$XDG_CONFIG_DIRS" "$work/bin"
python3 "$root/bench/make_logs.py" "$PROGRAMDATA/Veltrane/Ombrion/log" 256 8
printf '#!/bin/sh\nprintf "Active Internet connections\\n"\n' >"$work/bin/netstat"
printf '#!/bin/sh\nprintf "Host Name: bench\\r\\n"\n' >"$work/bin/systeminfo"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/reg.exe"
chmod 755 "$work/bin/"*
export PATH=$work/bin:$PATH
unset DISPLAY WAYLAND_DISPLAY

# The packing time without the stand-ins, which the times under load are set against.
cat "$PROGRAMDATA"/Veltrane/Ombrion/log/* >/dev/null
start=$(date +%s%N)
"$program" --yes --output "$work/out" >/dev/null || { echo "the program failed alone" >&2; exit 1; }
idle_seconds=$(python3 -c "print('%.1f' % (($(date +%s%N) - $start) / 1e9))")
rm -rf "$work/out"

for ((i = 0; i < cores; i++)); do
    python3 "$root/bench/hog.py" "$work/hog$i.txt" &
    hogs+=($!)
done
# snapshot: every stand-in appends its time and work done so far
snapshot() {
    kill -USR1 "${hogs[@]}"
}
# rate: the stand-ins' work per second between the last two snapshots
rate() {
    sleep 0.3 # for every stand-in to write its line
    python3 - "$work"/hog*.txt <<'PY'
import sys
total = 0.0
for name in sys.argv[1:]:
    rows = [tuple(map(float, l.split())) for l in open(name)]
    (t0, w0), (t1, w1) = rows[-2], rows[-1]
    total += (w1 - w0) / (t1 - t0)
print("%.1f" % total)
PY
}

# A stand-in that gets SIGUSR1 before it can take it would end: each makes its file when ready.
while [ "$(find "$work" -maxdepth 1 -name 'hog*.txt' | wc -l)" -lt "$cores" ]; do
    sleep 0.1
done
sleep 1
# alone <seconds>: the stand-ins' rate with nothing else of ours running
alone() {
    snapshot
    sleep "$1"
    snapshot
    rate
}
# packing <options...>: the stand-ins' rate while the program packs, and the seconds it took
packing() {
    rm -rf "$work/out"
    cat "$PROGRAMDATA"/Veltrane/Ombrion/log/* >/dev/null # from the page cache, as on a busy server
    local start status seconds
    start=$(date +%s%N)
    snapshot
    status=0
    timeout -s KILL "$window" "$program" --yes --output "$work/out" "$@" >/dev/null || status=$?
    snapshot
    seconds=$(python3 -c "print('%.1f' % (($(date +%s%N) - $start) / 1e9))")
    [ "$status" -ne 137 ] || seconds="> $window"
    [ "$status" -eq 0 ] || [ "$status" -eq 137 ] || { echo "the program failed: $status" >&2; exit 1; }
    echo "$(rate) $seconds"
}

echo "$cores cores, $cores stand-in processes; 256 MiB of logs (8 x 32 MiB); work measured over at most $window s of packing"
echo "packing alone, without the stand-ins: $idle_seconds s"
# Other work on the machine changes the stand-ins' rate too: each run is set against the mean of
# the rates alone just before and just after it.
printf '%-6s %-22s %14s %14s %10s %9s %9s\n' round run "alone work/s" "during work/s" "kept" "pack s" "x alone"
for ((round = 1; round <= rounds; round++)); do
    for options in "" "--priority normal"; do
        before=$(alone 8)
        # shellcheck disable=SC2086
        read -r during seconds < <(packing $options)
        after=$(alone 8)
        base=$(python3 -c "print('%.1f' % (($before + $after) / 2))")
        kept=$(python3 -c "print('%.1f%%' % (100 * $during / $base))")
        slower=$(python3 -c "print('%.1f' % ($seconds / $idle_seconds))" 2>/dev/null || echo "-")
        printf '%-6s %-22s %14s %14s %10s %9s %9s\n' "$round" "${options:-default (background)}" "$base" "$during" "$kept" "$seconds" "$slower"
    done
done
