#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build natively, then the Windows build,
# cross-compiled with mingw-w64, under Wine. Installs what it needs from Debian's packages.
#
# Between the two, a Linux build with AddressSanitizer and UBSan runs the unit and end-to-end
# tests again, and the fuzz targets of tests/fuzz run for half a minute each (OMBRION_FUZZ_SECONDS);
# OMBRION_SKIP_SANITIZERS=1 leaves both out.
#
# The Windows build needs Qt for mingw-w64 from ../shared/toolchains (OMBRION_SHARED names
# another folder). OMBRION_SKIP_WINDOWS=1 runs the Linux suite alone. After its tests, the
# release ZIP is made and checked by tools/release.sh, as a release is made.
#
# OMBRION_JOBS sets the number of jobs of the builds and tests (default: one per processor). The
# build folders are build/, build-asan/, build-fuzz/ and build-win/; tools/run.sh and
# tools/release.sh keep folders of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/tools/deps.sh"

test_packages=(python3 unzip p7zip-full libarchive-tools default-jdk-headless xvfb xdotool util-linux hostname)
sanitizer_packages=(clang libclang-rt-14-dev)
packages=("${BUILD_PACKAGES[@]}" "${test_packages[@]}")
[ "${OMBRION_SKIP_SANITIZERS:-0}" = 1 ] || packages+=("${sanitizer_packages[@]}")
[ "${OMBRION_SKIP_WINDOWS:-0}" = 1 ] || packages+=("${WINDOWS_PACKAGES[@]}")
install_packages "${packages[@]}"

jobs=$(build_jobs)

echo "== Linux: build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$root/build" -j "$jobs"
echo "== Linux: tests"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 1800)

if [ "${OMBRION_SKIP_SANITIZERS:-0}" != 1 ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT

    echo "== Linux with AddressSanitizer and UBSan: build"
    # clang, whose UBSan writes its reports where ASan's go (gcc's UBSan keeps to stderr).
    sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # A cache made with other compilers would be reset by CMake, losing the flags below.
    cache=$root/build-asan/CMakeCache.txt
    if ! grep -qs '^CMAKE_CXX_COMPILER:.*clang' "$cache" ||
        { grep -qs '^CMAKE_C_COMPILER:' "$cache" && ! grep -qs '^CMAKE_C_COMPILER:.*clang' "$cache"; }; then
        rm -rf "$root/build-asan"
    fi
    # libdeflate, built from third_party/, is checked with them too.
    cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_COMPILER=clang -DCMAKE_C_FLAGS="$sanitize" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize"
    cmake --build "$root/build-asan" -j "$jobs"
    echo "== Linux with AddressSanitizer and UBSan: unit and end-to-end tests"
    # The end-to-end scripts keep the program's output to themselves, and one runs it as another
    # user: reports go to files in a folder every user may write, the suppressions lie beside it.
    # Exit code 86 is the sanitizers' own, never the program's (0, 1, 2). The stacks of
    # allocations are unwound whole, so that leaks are suppressed by where they come from.
    chmod 755 "$scratch"
    mkdir -m 1777 "$scratch/reports"
    cp "$root/tests/lsan.supp" "$scratch/lsan.supp"
    chmod 644 "$scratch/lsan.supp"
    reports=$scratch/reports/report
    status=0
    (cd "$root/build-asan" &&
        ASAN_OPTIONS="exitcode=86:log_path=$reports:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1" \
        UBSAN_OPTIONS="exitcode=86:log_path=$reports:print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$scratch/lsan.supp:print_suppressions=0" \
        ctest -j "$jobs" -LE slow --output-on-failure --timeout 1800) || status=$?
    # A report fails the run even where the process that wrote it was not checked.
    if [ -n "$(ls -A "$scratch/reports")" ]; then
        for report in "$scratch/reports"/*; do
            echo "--- $report"
            cat "$report"
        done
        echo "Sanitizer reports above." >&2
        exit 1
    fi
    [ "$status" -eq 0 ] || exit "$status"

    echo "== Fuzz targets: build"
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DOMBRION_FUZZ=ON
    cmake --build "$root/build-fuzz" -j "$jobs"
    echo "== Fuzz targets: each seed once"
    (cd "$root/build-fuzz" && ctest --output-on-failure)
    seconds=${OMBRION_FUZZ_SECONDS:-30}
    for target in fuzz_masker fuzz_zipwriter fuzz_obfuscator; do
        echo "== Fuzz targets: $target for $seconds s"
        # A copy of the seeds, so that the tree keeps its own; findings are kept in build-fuzz.
        mkdir -p "$scratch/$target/corpus" "$scratch/$target/tmp"
        cp "$root/tests/fuzz/corpus/$target"/* "$scratch/$target/corpus/"
        if ! TMPDIR="$scratch/$target/tmp" "$root/build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=60 \
            -print_final_stats=1 -artifact_prefix="$scratch/$target/" "$scratch/$target/corpus" \
            >"$scratch/$target/log.txt" 2>&1; then
            tail -n 80 "$scratch/$target/log.txt"
            mkdir -p "$root/build-fuzz/findings"
            cp "$scratch/$target"/crash-* "$scratch/$target"/leak-* "$scratch/$target"/timeout-* \
                "$scratch/$target"/oom-* "$root/build-fuzz/findings/" 2>/dev/null || true
            echo "$target found a fault; its input is in build-fuzz/findings/:" >&2
            ls "$root/build-fuzz/findings" >&2
            exit 1
        fi
        grep -E "^(Done|stat::)" "$scratch/$target/log.txt"
    done
fi

[ "${OMBRION_SKIP_WINDOWS:-0}" = 1 ] && exit 0

echo "== Windows: Qt for mingw-w64"
windows_toolchains "$root"

echo "== Windows: build"
cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$WINDOWS_PREFIX_PATH"
cmake --build "$root/build-win" -j "$jobs"
echo "== Windows: tests under Wine"
(cd "$root/build-win" && ctest -j "$jobs" --output-on-failure --timeout 1800)
echo "== Windows: the release ZIP"
bash "$root/tools/release.sh"
