#!/usr/bin/env bash
# Packs a generated log folder two ways in one run, through ZipArchive::addFolder and with
# Info-ZIP's zip -6, and prints wall time, peak memory and compressed size side by side.
#   pack_logs.sh [MiB ...]    sizes of the log folder (default: 64 256), 8 files each
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tools/deps.sh
. "$root/tools/deps.sh"
install_packages "${BUILD_PACKAGES[@]}" python3 zip time

cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build-bench" --target packfolder >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 256)

# measure <name> <command...>: prints seconds and peak RSS in KiB
measure() {
    shift # the name only labels the call
    local out=$work/time.txt
    sync
    /usr/bin/time -f "%e %M" -o "$out" "$@" >/dev/null 2>&1
    cat "$out"
}

printf '%-8s %-12s %10s %12s %14s\n' "input" "tool" "wall s" "peak RSS MiB" "size MiB"
for mib in "${sizes[@]}"; do
    logs=$work/log-$mib
    python3 "$root/bench/make_logs.py" "$logs" "$mib" 8
    cat "$logs"/* >/dev/null # both runs read from the page cache

    read -r ours_s ours_kb < <(measure ours "$root/build-bench/bin/packfolder" "$logs" "$work/ours.zolv")
    read -r zip_s zip_kb < <(cd "$logs" && measure zip zip -q -6 -j "$work/zip.zip" ./*.log)
    ours_size=$(stat -c %s "$work/ours.zolv")
    zip_size=$(stat -c %s "$work/zip.zip")
    python3 - "$mib" "$ours_s" "$ours_kb" "$ours_size" "$zip_s" "$zip_kb" "$zip_size" <<'PY'
import sys
mib, os_, okb, osz, zs, zkb, zsz = sys.argv[1], *map(float, sys.argv[2:])
row = "%-8s %-12s %10.2f %12.1f %14.1f"
print(row % (mib + " MiB", "ZipArchive", os_, okb / 1024, osz / 2**20))
print(row % ("", "zip -6", zs, zkb / 1024, zsz / 2**20))
print("%-8s %-12s %10.2f %12.2f %14.3f" % ("", "ratio", os_ / zs, okb / zkb, osz / zsz))
PY
    unzip -tqq "$work/ours.zolv" >/dev/null || { echo "the package does not test clean" >&2; exit 1; }
    rm -rf "$logs" "$work/ours.zolv" "$work/zip.zip"
done
