#!/usr/bin/env bash
# Makes the Windows release ZIP on a Debian 12 machine, from nothing but this tree and the shared
# toolchains: installs the cross compiler and Wine, unpacks Qt for mingw-w64,
# builds the program (Release, stripped) in build-release/ and checks the ZIP as an administrator
# uses it, unpacked into a fresh Wine prefix (tests/app/release_check.sh). Prints the ZIP's path
# last. OMBRION_SHARED names the folder holding toolchains/; OMBRION_JOBS the number of jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/tools/deps.sh"
install_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
jobs=$(build_jobs)
windows_toolchains "$root"

build=$root/build-release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$WINDOWS_PREFIX_PATH" \
    -DOMBRION_RELEASE_STRIP=ON
cmake --build "$build" -j "$jobs" --target ombrion_release
zip=$(sed -n 's/^RELEASE_ZIP:INTERNAL=//p' "$build/CMakeCache.txt")
[ -f "$zip" ] || { echo "No release ZIP at '$zip'." >&2; exit 1; }
bash "$root/tests/app/release_check.sh" "$zip" x86_64-w64-mingw32-objdump
echo "The release ZIP: $zip ($(du -k "$zip" | cut -f1) KiB)"
