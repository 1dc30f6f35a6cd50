#!/usr/bin/env bash
# The speed and memory goals of packing and obfuscation in one run, each measured side by side with
# what it is set against: this tree's packing plain and obfuscated on 2 and on 8 cores, the same on
# a reference commit's build (the code before the learning pass), zip -6 and pigz -6 on the bench
# logs, real prose and random-word logs, the obfuscator alone on one core, the join's share of the
# processor time (perf) and peak memory at 2 and 16 workers. Every run is pinned with taskset to
# the processors its row names; each timing is the best of the rounds, taken in turn, so that work
# of others on the machine weighs less. Prints the measurements, then the goals' table.
#   goals.sh [--quick] [--rounds N] [--reference <commit> | --no-reference]
#            [--two <cpus>] [--eight <cpus>] [--stage1-bytes "<switch>"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=lib.sh
. "$root/bench/lib.sh"

# The main commit the session that built the learning pass started from: obfuscated packing before
# learn-first, and the plain packing the goals call today's.
default_reference=be8cb206e93ead5aa4f46ad7be5b578e958c7aa5

usage() {
    cat <<EOF
usage: bench/goals.sh [--quick] [--rounds N] [--reference <commit> | --no-reference]
                      [--two <cpus>] [--eight <cpus>] [--stage1-bytes "<switch>"]
  --quick         64 MiB of logs and smaller texts, one round: a try of the script
  --rounds N      timings are the best of N rounds (default 5)
  --reference C   the commit whose build the reference rows run (default ${default_reference:0:7});
                  built once into build-bench-reference/<commit>/
  --no-reference  leaves the reference rows out
  --two, --eight  the processors of the 2-core and the 8-core rows (default 0,1 and 0-7)
  --stage1-bytes  obfuscate_speed's switch for the byte-by-byte stage 1, where its usage does not
                  name it in a way this script finds
EOF
}

rounds=5
quick=0
reference=$default_reference
two=0,1
eight=0-7
bytes_switch=
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 rounds=1 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --reference) reference=${2:?--reference needs a commit}; shift ;;
    --no-reference) reference= ;;
    --two) two=${2:?--two needs processors}; shift ;;
    --eight) eight=${2:?--eight needs processors}; shift ;;
    --stage1-bytes) bytes_switch=${2:?--stage1-bytes needs the switch}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
    shift
done
case $rounds in '' | *[!0-9]* | 0) echo "--rounds needs a number of at least 1, not '$rounds'" >&2; exit 2 ;; esac
one=${two%%[,-]*} # the obfuscator alone runs on the first processor of the two

# Sizes: 8 x 32 MiB of logs as the goals were set on; --quick for a try of the script itself.
if [ "$quick" = 1 ]; then
    logs_mib=64 prose_mib=8 words_mib=16 speed_files=1
else
    logs_mib=256 prose_mib=32 words_mib=64 speed_files=2
fi

install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
bench_build "$root/build-bench" "$root" packfolder obfuscate_speed
current=$root/build-bench/bin

# reference_build <commit>: the bench programs of that commit, built once from its tree (git
# archive, no worktree), cached by the commit's full name; prints their folder.
reference_build() {
    local sha dir
    sha=$(git -C "$root" rev-parse --verify --quiet "$1^{commit}") || { echo "no commit '$1' in this repository" >&2; return 1; }
    dir=$root/build-bench-reference/$sha
    if [ ! -x "$dir/build/bin/packfolder" ] || [ ! -x "$dir/build/bin/obfuscate_speed" ]; then
        echo "building the reference ${sha:0:12} once into build-bench-reference/" >&2
        rm -rf "$dir/source"
        mkdir -p "$dir/source"
        git -C "$root" archive "$sha" | tar -x -C "$dir/source"
        bench_build "$dir/build" "$dir/source" packfolder obfuscate_speed
    fi
    echo "$dir/build/bin"
}
ref=
if [ -n "$reference" ]; then
    if ref=$(reference_build "$reference"); then
        reference=$(git -C "$root" rev-parse --short=12 "$reference^{commit}")
    else
        echo "the reference cannot be had: its rows are left out" >&2
        ref='' reference=''
    fi
fi

# The rows' processors: a row whose processors this machine lacks is left out.
cpu_count() { taskset -c "$1" nproc 2>/dev/null || echo 0; }
[ "$(cpu_count "$two")" = 2 ] || { echo "--two $two does not name 2 processors of this machine" >&2; exit 2; }
have_eight=0
[ "$(cpu_count "$eight")" = 8 ] && have_eight=1

# The byte-by-byte stage 1 of obfuscate_speed, where its usage offers a switch for it: a flag whose
# name says so (--bytewise, --scalar), or a choice of kinds with one that does (--stage1=wide|bytes).
# Prints the switch, and "first" before it where the usage names it before --checked.
find_bytes_switch() {
    { "$current/obfuscate_speed" --help 2>&1 || true; "$current/obfuscate_speed" 2>&1 || true; } | python3 -c '
import re, sys
text = sys.stdin.read()
checked = text.find("--checked")
pattern = re.compile(r"(--[A-Za-z0-9][\w-]*)(?:([= ])[<\[{(]?([\w|,/-]+)[>\]})]?)?")
for line in text.splitlines():
    for m in pattern.finditer(line):
        flag, sep, values = m.groups()
        if flag in ("--checked", "--help"):
            continue
        switch = None
        if values and re.search(r"[|,/]", values):
            kinds = [v for v in re.split(r"[|,/]", values) if re.search(r"byte|scalar|narrow|plain", v, re.I)]
            if kinds:
                switch = flag + ("=" if sep == "=" else " ") + kinds[0]
        elif re.search(r"byte|scalar|narrow", flag, re.I) or re.search(r"byte[- ]by[- ]byte|bytewise", line, re.I):
            switch = flag
        if switch:
            first = checked >= 0 and text.find(flag) < checked
            print(("first " if first else "") + switch)
            sys.exit(0)
'
}
bytes_first=0
if [ -z "$bytes_switch" ]; then
    bytes_switch=$(find_bytes_switch)
    case $bytes_switch in first\ *) bytes_first=1 bytes_switch=${bytes_switch#first } ;; esac
fi

echo "Generating the inputs ($logs_mib MiB of bench logs, $prose_mib MiB of prose, $words_mib MiB of random-word logs)"
python3 "$root/bench/make_logs.py" "$work/logs" "$logs_mib" 8
python3 "$root/bench/make_corpus.py" prose "$work/prose" "$prose_mib" 8
python3 "$root/bench/make_corpus.py" words "$work/words" "$words_mib" 8
mkdir -p "$work/out"

# Each run's best wall and processor seconds, its highest peak memory and its package's size.
declare -A wall cpu rss size
# keep <key> <package> <seconds> <KiB> <CPU seconds>
keep() {
    local key=$1 package=$2 s=$3 kb=$4 c=$5
    if [ -z "${wall[$key]:-}" ] || awk -v a="$s" -v b="${wall[$key]}" 'BEGIN { exit !(a < b) }'; then wall[$key]=$s; fi
    if [ -z "${cpu[$key]:-}" ] || awk -v a="$c" -v b="${cpu[$key]}" 'BEGIN { exit !(a < b) }'; then cpu[$key]=$c; fi
    if [ -z "${rss[$key]:-}" ] || [ "$kb" -gt "${rss[$key]}" ]; then rss[$key]=$kb; fi
    size[$key]=$(stat -c %s "$package")
}
# pack <key> <cpus> <bin folder> <corpus> <packfolder options...>
pack() {
    local key=$1 cpus=$2 bin=$3 corpus=$4 package=$work/out/$1.zolv s kb c
    shift 4
    rm -f "$package" "$package.map.txt"
    read -r s kb c < <(measure taskset -c "$cpus" "$bin/packfolder" "$@" "$work/$corpus" "$package")
    [ -s "$package" ] || { echo "packfolder made no package for $key" >&2; exit 1; }
    keep "$key" "$package" "$s" "$kb" "$c"
}
# tools <corpus>: zip -6 and pigz -6 on the 2 cores, as the plain packing of that corpus
tools() {
    local corpus=$1 s kb c
    rm -f "$work/out/zip.$corpus.zip"
    read -r s kb c < <(measure taskset -c "$two" zip -q -6 -j "$work/out/zip.$corpus.zip" "$work/$corpus"/*)
    keep "zip.$corpus" "$work/out/zip.$corpus.zip" "$s" "$kb" "$c"
    # shellcheck disable=SC2016 # the inner shell expands them
    read -r s kb c < <(measure taskset -c "$two" sh -c 'out=$1; shift; pigz -6 -p 2 -c "$@" >"$out"' sh \
        "$work/out/pigz.$corpus.gz" "$work/$corpus"/*)
    keep "pigz.$corpus" "$work/out/pigz.$corpus.gz" "$s" "$kb" "$c"
}

echo "$(nproc) processors; 2-core rows on $two, 8-core rows on $eight$([ "$have_eight" = 1 ] || echo ' (not on this machine: left out)'); $rounds round(s)"
# This tree's commit, marked where files differ from it: the figures belong to what was built.
tree=$(git -C "$root" rev-parse --short=12 HEAD)
git -C "$root" diff --quiet HEAD -- || tree="$tree (with changes)"
echo "this tree: $tree; reference: ${reference:-left out}"
for ((round = 1; round <= rounds; round++)); do
    echo "round $round of $rounds"
    cat "$work"/logs/* "$work"/prose/* "$work"/words/* >/dev/null # every tool reads from the page cache
    pack plain.2 "$two" "$current" logs --threads 2
    pack obf.2 "$two" "$current" logs --threads 2 --obfuscate
    if [ -n "$ref" ]; then
        pack ref.plain.2 "$two" "$ref" logs --threads 2
        pack ref.obf.2 "$two" "$ref" logs --threads 2 --obfuscate
    fi
    if [ "$have_eight" = 1 ]; then
        pack plain.8 "$eight" "$current" logs --threads 8
        pack obf.8 "$eight" "$current" logs --threads 8 --obfuscate
        if [ -n "$ref" ]; then
            pack ref.plain.8 "$eight" "$ref" logs --threads 8
            pack ref.obf.8 "$eight" "$ref" logs --threads 8 --obfuscate
        fi
    fi
    tools logs
    pack plain.prose "$two" "$current" prose --threads 2
    tools prose
    pack plain.words "$two" "$current" words --threads 2
    tools words
done

# Read back clean, and the same entries for any number of workers (the run's id and time in the
# comment differ): a fast but wrong package makes no figure.
same_entries() {
    python3 - "$@" <<'PY'
import sys, zipfile
def entries(name):
    with zipfile.ZipFile(name) as z:
        return [(i.filename, i.CRC, i.compress_size, i.file_size) for i in z.infolist()]
sys.exit(entries(sys.argv[1]) != entries(sys.argv[2]))
PY
}
for kind in plain obf; do
    unzip -tqq "$work/out/$kind.2.zolv" >/dev/null || { echo "the $kind package does not test clean" >&2; exit 1; }
    if [ "$have_eight" = 1 ] && ! same_entries "$work/out/$kind.2.zolv" "$work/out/$kind.8.zolv"; then
        echo "note: the $kind package's entries at --threads 8 differ from those at --threads 2" >&2
    fi
done

echo "peak memory at --threads 16"
memory_cpus=$two
[ "$have_eight" = 1 ] && memory_cpus=$eight
pack plain.16 "$memory_cpus" "$current" logs --threads 16
pack obf.16 "$memory_cpus" "$current" logs --threads 16 --obfuscate

echo "the join's share (perf)"
join_current=$(join_share taskset -c "$two" "$current/packfolder" --threads 2 "$work/logs" "$work/out/perf.zolv")
join_reference=
[ -z "$ref" ] || join_reference=$(join_share taskset -c "$two" "$ref/packfolder" --threads 2 "$work/logs" "$work/out/perf.zolv")

echo "the obfuscator alone, one core ($one)"
speed_inputs=()
for ((i = 0; i < speed_files; i++)); do speed_inputs+=("$work/logs/ombrion.$i.log"); done
# speed <bin folder> <switch...>: obfuscate_speed's best pass, "wall cpu" MB/s; nothing if it failed
speed() {
    local bin=$1
    shift
    { taskset -c "$one" "$bin/obfuscate_speed" "$@" "${speed_inputs[@]}" 2>/dev/null || true; } |
        sed -n 's/^best[^:]*: \([0-9.]*\) MB\/s (\([0-9.]*\) MB\/s by processor time).*/\1 \2/p'
}
speed_wide=$(speed "$current" --checked)
speed_bytes=
if [ -n "$bytes_switch" ]; then
    read -r -a switch_words <<<"$bytes_switch"
    if [ "$bytes_first" = 1 ]; then
        speed_bytes=$(speed "$current" "${switch_words[@]}" --checked)
    else
        speed_bytes=$(speed "$current" --checked "${switch_words[@]}")
    fi
    [ -n "$speed_bytes" ] || speed_bytes=failed
fi
speed_reference=
[ -z "$ref" ] || speed_reference=$(speed "$ref" --checked)
rm -rf "$work/out"

{
    for key in "${!wall[@]}"; do
        echo "run $key ${wall[$key]} ${cpu[$key]} ${rss[$key]} ${size[$key]}"
    done
    echo "info logs_mib $logs_mib"
    echo "info prose_mib $prose_mib"
    echo "info words_mib $words_mib"
    echo "info speed_mib $((logs_mib * speed_files / 8))"
    echo "info two $two"
    echo "info eight $eight"
    echo "info one $one"
    echo "info reference ${reference:-}"
    echo "info tree $tree"
    echo "info join_current ${join_current:-}"
    echo "info join_reference ${join_reference:-}"
    echo "info speed_wide ${speed_wide:-}"
    echo "info speed_bytes ${speed_bytes:-}"
    echo "info bytes_switch ${bytes_switch:-}"
    echo "info speed_reference ${speed_reference:-}"
} >"$work/results.txt"

python3 - "$work/results.txt" <<'PY'
import sys

runs, info = {}, {}
for line in open(sys.argv[1]):
    kind, key, *values = line.split()
    if kind == "run":
        s, c, kb, size = values
        runs[key] = {"s": float(s), "cpu": float(c), "mib": int(kb) / 1024, "size": int(size) / 2**20}
    else:
        info[key] = " ".join(values)

print()
print("Measurements (best of the rounds; peak memory the highest)")
print("%-18s %8s %8s %9s %10s" % ("run", "wall s", "CPU s", "RSS MiB", "size MiB"))
for key in sorted(runs):
    r = runs[key]
    print("%-18s %8.2f %8.2f %9.1f %10.2f" % (key, r["s"], r["cpu"], r["mib"], r["size"]))

rows = []


def row(name, measured, beside, goal, met):
    rows.append((name, measured, beside, goal, "-" if met is None else ("yes" if met else "NO")))


def missing(name, why, goal):
    rows.append((name, "-", why, goal, "-"))


def ratio(name, over, under, goal, reference=None):
    if over not in runs or under not in runs:
        why = "reference left out" if under.startswith("ref.") else "not measured here"
        missing(name, why, "<= %.2fx" % goal)
        return
    a, b = runs[over], runs[under]
    r = a["s"] / b["s"]
    beside = "%.2f s / %.2f s (CPU %.2f / %.2f s)" % (a["s"], b["s"], a["cpu"], b["cpu"])
    if reference and all(k in runs for k in reference):
        beside += "; reference %.2fx" % (runs[reference[0]]["s"] / runs[reference[1]]["s"])
    row(name, "%.2fx" % r, beside, "<= %.2fx" % goal, r <= goal)


two, eight, ref = info["two"], info["eight"], info["reference"]
ratio("obfuscated / plain packing, 2 cores", "obf.2", "plain.2", 1.20, ("ref.obf.2", "ref.plain.2"))
ratio("  the same, the learning pass's goal", "obf.2", "plain.2", 1.50, ("ref.obf.2", "ref.plain.2"))
ratio("obfuscated / plain packing, 8 cores", "obf.8", "plain.8", 1.35, ("ref.obf.8", "ref.plain.8"))

wide = info["speed_wide"].split()
refspeed = info["speed_reference"].split()
if wide:
    row("obfuscator with residual check, 1 core", "%s MB/s" % wide[0],
        "CPU %s MB/s; reference %s" % (wide[1], "%s MB/s" % refspeed[0] if refspeed else "-"),
        ">= 700 MB/s", float(wide[0]) >= 700)
else:
    missing("obfuscator with residual check, 1 core", "obfuscate_speed failed", ">= 700 MB/s")
bytes_ = info["speed_bytes"]
if not info["bytes_switch"]:
    missing("  byte-by-byte stage 1: wide / bytes", "obfuscate_speed offers no switch for it", "<= 2.00x")
elif bytes_ == "failed" or not wide:
    missing("  byte-by-byte stage 1: wide / bytes", "obfuscate_speed %s failed" % info["bytes_switch"], "<= 2.00x")
else:
    b = bytes_.split()
    r = float(wide[0]) / float(b[0])
    row("  byte-by-byte stage 1: wide / bytes", "%.2fx" % r, "%s MB/s (CPU %s), %s" % (b[0], b[1], info["bytes_switch"]),
        "<= 2.00x", r <= 2.0)

ratio("obfuscated packing / reference's plain", "obf.2", "ref.plain.2", 1.00)
ratio("obfuscated packing / reference's obf.", "obf.2", "ref.obf.2", 1.00)

if info["join_current"]:
    share = float(info["join_current"])
    row("the join's share of plain packing's CPU", "%.1f %%" % share,
        "reference %s" % ("%s %%" % info["join_reference"] if info["join_reference"] else "-"), "<= 3 %", share <= 3.0)
else:
    missing("the join's share of plain packing's CPU", "perf is not at hand", "<= 3 %")

names = {"logs": "bench logs", "prose": "real prose", "words": "random-word logs"}
for corpus, name in names.items():
    ours, zip_, pigz = runs["plain." + corpus if corpus != "logs" else "plain.2"], runs["zip." + corpus], runs["pigz." + corpus]
    r = ours["s"] / zip_["s"]
    row("plain / zip -6 time, 2 cores, %s" % name, "%.2fx" % r,
        "%.2f s / %.2f s; pigz -6 %.2f s (%.2fx)" % (ours["s"], zip_["s"], pigz["s"], ours["s"] / pigz["s"]), "<= 0.28x", r <= 0.28)
for corpus, name in names.items():
    ours, zip_, pigz = runs["plain." + corpus if corpus != "logs" else "plain.2"], runs["zip." + corpus], runs["pigz." + corpus]
    r = ours["size"] / zip_["size"]
    row("plain / zip -6 size, %s" % name, "%.3f" % r, "%.2f / %.2f MiB; pigz %.3f" % (ours["size"], zip_["size"], pigz["size"] / zip_["size"]),
        "<= 1.020", r <= 1.02)

for kind, name, goal in (("plain", "plain", 64), ("obf", "obfuscated", 128)):
    two_, sixteen = runs.get(kind + ".2"), runs.get(kind + ".16")
    refmem = runs.get("ref.%s.2" % kind)
    row("peak memory %s, --threads 2 / 16" % name, "%.1f / %.1f MiB" % (two_["mib"], sixteen["mib"]),
        "reference at 2: %s" % ("%.1f MiB" % refmem["mib"] if refmem else "-"), "<= %d MiB" % goal,
        max(two_["mib"], sixteen["mib"]) <= goal)

print()
print("Goals (bench logs: %s MiB in 8 files; prose %s MiB; random-word logs %s MiB; the obfuscator on %s MiB;"
      % (info["logs_mib"], info["prose_mib"], info["words_mib"], info["speed_mib"]))
print("2 cores = taskset -c %s, 8 cores = taskset -c %s, 1 core = taskset -c %s; this tree %s, reference %s)"
      % (two, eight, info["one"], info["tree"], ref or "left out"))
header = ("row", "measured", "beside it", "goal", "met")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(5)]
for r in [header] + rows:
    print("  ".join(("%-*s" if i != 1 else "%*s") % (widths[i], r[i]) for i in range(5)).rstrip())
PY
