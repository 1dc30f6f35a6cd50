# The pieces the bench scripts share: the build, the timing of one run, the join's share by perf.
# Source it with root set to the repository's top folder and work to a scratch folder.
# shellcheck shell=bash disable=SC2034,SC2154
# shellcheck source=../tools/deps.sh
. "$root/tools/deps.sh"

# What the bench scripts need beyond the build: the reference tools, GNU time, perf for the join's
# share, and real prose (fortune cookies and the Jargon File, as Debian 12 ships them).
BENCH_PACKAGES=(python3 zip pigz time linux-perf fortunes jargon-text)

# bench_build <build folder> <source folder> <target...>: a Release build of the bench programs
# alone, with OMBRION_JOBS jobs (default one per processor); on failure the build's last lines.
bench_build() {
    local build=$1 source=$2 jobs
    shift 2
    jobs=$(build_jobs)
    mkdir -p "$build"
    if ! { cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
        cmake --build "$build" -j "$jobs" --target "$@"; } >"$build/bench-build.log" 2>&1; then
        tail -n 30 "$build/bench-build.log" >&2
        echo "the build in $build failed; its log: $build/bench-build.log" >&2
        return 1
    fi
}

# measure <command...>: prints wall seconds, peak RSS in KiB and processor seconds (user and system);
# a command that fails is named with its error output, and measure fails.
measure() {
    local out=$work/time.txt wall rss user system
    sync
    if ! /usr/bin/time -f "%e %M %U %S" -o "$out" "$@" >/dev/null 2>"$work/stderr.txt"; then
        echo "failed: $*" >&2
        cat "$work/stderr.txt" >&2
        return 1
    fi
    read -r wall rss user system <"$out"
    echo "$wall $rss $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')"
}

# The join of deflated blocks: the walker that finds a block's last header, and zlib, whose inflate
# the join used before (a plain package of logs calls zlib for nothing else that counts; its
# inner functions have no symbols, so the whole library counts). A join that needs no scan shows
# none of them: 0 %.
JOIN_SYMBOLS='DeflateWalker|makeJoinable|decodeBlock|buildTable|joinLiterals|decodeLong|BitReader|inflate'
JOIN_LIBRARY='^libz[.]so'

# join_share <command...>: the join's share, in percent, of the processor time of the command,
# sampled by perf; prints nothing where perf is not at hand or may not read the counters.
join_share() {
    command -v perf >/dev/null || return 0
    perf record -q -o "$work/perf.data" -- "$@" >/dev/null 2>&1 || { rm -f "$work/perf.data"; return 0; }
    perf report -i "$work/perf.data" --no-children --sort dso,symbol 2>/dev/null |
        awk -v symbols="$JOIN_SYMBOLS" -v library="$JOIN_LIBRARY" \
            '$1 ~ /%$/ && ($2 ~ library || $0 ~ symbols) { sum += $1 } END { printf "%.1f\n", sum }'
    rm -f "$work/perf.data"
}
