#!/usr/bin/env bash
# Packs generated product logs through ZipArchive::addFolder (at the program's default background
# priority, then at normal priority), with Info-ZIP's zip -6 and with pigz -6 on every core, in one
# run, and prints wall time, processor seconds per MiB, peak memory and size side by side with the
# ratios to zip -6 and to pigz, each on the processors it may run on (nproc: taskset -c 0,1 measures
# two cores); then the same logs obfuscated on their way in, against packing them plainly; then
# the final check for secret values against packing without it; peak memory at 2 and at 16 workers,
# and the join's share of the processor time (with perf, where it is installed). Last it packs an
# empty folder and a 4 GiB file to show how peak memory grows with the input.
# The goals, each beside a reference commit's build and the reference tools: bench/goals.sh.
#   pack_logs.sh [--no-large]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=lib.sh
. "$root/bench/lib.sh"
install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
bench_build "$root/build-bench" "$root" packfolder obfuscate_speed

cores=$(nproc)
large=1
[ "${1:-}" = --no-large ] && large=0

echo "$cores cores; ZipArchive with $cores workers, background priority, then normal; pigz -6 -p $cores"
printf '%-14s %-12s %8s %9s %9s %10s %9s %9s %9s\n' "input" "tool" "wall s" "CPU s/MiB" "RSS MiB" "size MiB" "t/zip" "t/pigz" "size/zip"
# pack <label> <folder>
pack() {
    local label=$1 logs=$2
    cat "$logs"/* >/dev/null # every tool reads from the page cache
    local mib
    mib=$(du -m -c "$logs"/* | tail -n 1 | cut -f1)
    read -r ours_s ours_kb ours_cpu < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" "$logs" "$work/ours.zolv")
    read -r normal_s normal_kb normal_cpu < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" --priority=normal "$logs" "$work/normal.zolv")
    cmp -s "$work/ours.zolv" "$work/normal.zolv" || { echo "the priority changed the package" >&2; exit 1; }
    read -r zip_s zip_kb zip_cpu < <(cd "$logs" && measure zip -q -6 -j "$work/zip.zip" ./*.log)
    read -r pigz_s pigz_kb pigz_cpu < <(cd "$logs" && measure sh -c "pigz -6 -p $cores -c ./*.log >'$work/pigz.gz'")
    python3 - "$label" "$mib" "$ours_s" "$ours_kb" "$(stat -c %s "$work/ours.zolv")" "$ours_cpu" \
        "$normal_s" "$normal_kb" "$(stat -c %s "$work/normal.zolv")" "$normal_cpu" \
        "$zip_s" "$zip_kb" "$(stat -c %s "$work/zip.zip")" "$zip_cpu" \
        "$pigz_s" "$pigz_kb" "$(stat -c %s "$work/pigz.gz")" "$pigz_cpu" <<'PY'
import sys
label = sys.argv[1]
mib = float(sys.argv[2])
v = list(map(float, sys.argv[3:]))
rows = [("ZipArchive", v[0:4]), ("normal prio.", v[4:8]), ("zip -6", v[8:12]), ("pigz -6", v[12:16])]
zip_s, zip_size, pigz_s = v[8], v[10], v[12]
for i, (tool, (s, kb, size, cpu)) in enumerate(rows):
    print("%-14s %-12s %8.2f %9.4f %9.1f %10.2f %9.2f %9.2f %9.4f" % (
        label if i == 0 else "", tool, s, cpu / mib, kb / 1024, size / 2**20, s / zip_s, s / pigz_s, size / zip_size))
PY
    unzip -tqq "$work/ours.zolv" >/dev/null || { echo "the package does not test clean" >&2; exit 1; }
    rm -f "$work/ours.zolv" "$work/normal.zolv" "$work/zip.zip" "$work/pigz.gz"
}

python3 "$root/bench/make_logs.py" "$work/eight" 256 8
pack "8 x 32 MiB" "$work/eight"
echo
echo "Peak memory of plain packing by workers (a bounded pool of blocks in flight, shared by all)"
for threads in 2 16; do
    read -r threads_s threads_kb _ < <(measure "$root/build-bench/bin/packfolder" --threads "$threads" "$work/eight" "$work/threads.zolv")
    python3 -c "import sys; print('--threads %s: %.2f s, %.1f MiB' % (sys.argv[1], float(sys.argv[2]), float(sys.argv[3]) / 1024))" "$threads" "$threads_s" "$threads_kb"
done
rm -f "$work/threads.zolv"
# The join of the blocks as a share of the processor time of plain packing, sampled by perf where
# it is installed and may read the counters.
share=$(join_share "$root/build-bench/bin/packfolder" --threads "$cores" "$work/eight" "$work/perf.zolv")
rm -f "$work/perf.zolv"
if [ -n "$share" ]; then
    echo "the join of the blocks: $share % of plain packing's processor time (perf)"
else
    echo "the join's share: perf is not at hand"
fi
echo
echo "Obfuscation of the same logs as they stream in (host, domain and user names of the logs)"
read -r plain_s plain_kb _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" "$work/eight" "$work/plain.zolv")
read -r obf_s obf_kb _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" --obfuscate "$work/eight" "$work/obf.zolv")
python3 - "$plain_s" "$plain_kb" "$obf_s" "$obf_kb" "$(wc -l <"$work/obf.zolv.map.txt")" <<'PY'
import sys
plain_s, plain_kb, obf_s, obf_kb, lines = map(float, sys.argv[1:])
print("plain %.2f s %.1f MiB; --obfuscate %.2f s %.1f MiB (%d map lines); time ratio %.2f" % (
    plain_s, plain_kb / 1024, obf_s, obf_kb / 1024, lines, obf_s / plain_s))
PY
echo
echo "The final check for secret values of the configuration files, without --obfuscate (three rounds each)"
for round in 1 2 3; do
    read -r plain_s _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" "$work/eight" "$work/plain.zolv")
    read -r secrets_s _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" --secrets "$work/eight" "$work/secrets.zolv")
    python3 -c "import sys; p, s = map(float, sys.argv[1:]); print('round %d: plain %.2f s, with six secret values %.2f s, ratio %.3f' % ($round, p, s, s / p))" "$plain_s" "$secrets_s"
done
rm -rf "$work/eight" "$work"/*.zolv "$work"/*.map.txt
python3 "$root/bench/make_logs.py" "$work/one" 256 1
pack "1 x 256 MiB" "$work/one"
rm -rf "$work/one"

[ "$large" = 1 ] || exit 0
echo
echo "Peak memory of ZipArchive by input (flat: a bounded number of blocks in flight)"
mkdir -p "$work/empty" "$work/large"
read -r _ empty_kb _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" "$work/empty" "$work/empty.zolv")
# 4 GiB of log lines: a 64 MiB piece repeated, so that it deflates like logs do.
python3 "$root/bench/make_logs.py" "$work/piece" 64 1
for _ in $(seq 64); do cat "$work/piece/ombrion.0.log"; done >"$work/large/ombrion.log"
rm -rf "$work/piece"
read -r large_s large_kb _ < <(measure "$root/build-bench/bin/packfolder" --threads "$cores" "$work/large" "$work/large.zolv")
python3 - "$empty_kb" "$large_kb" "$large_s" <<'PY'
import sys
empty, large, seconds = map(float, sys.argv[1:])
print("empty folder: %.1f MiB; one 4 GiB file: %.1f MiB in %.1f s; growth %.1f MiB" % (
    empty / 1024, large / 1024, seconds, (large - empty) / 1024))
PY
