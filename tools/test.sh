#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build natively, then the Windows build,
# cross-compiled with mingw-w64, under Wine. Installs what it needs from Debian's packages.
#
# The Windows build needs Qt for mingw-w64 from ../shared/toolchains (OMBRION_SHARED names
# another folder). OMBRION_SKIP_WINDOWS=1 runs the Linux suite alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/tools/deps.sh"

test_packages=(python3 unzip p7zip-full xvfb xdotool util-linux)
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xz-utils icoutils)
if [ "${OMBRION_SKIP_WINDOWS:-0}" = 1 ]; then
    install_packages "${BUILD_PACKAGES[@]}" "${test_packages[@]}"
else
    install_packages "${BUILD_PACKAGES[@]}" "${test_packages[@]}" "${windows_packages[@]}"
fi

jobs=$(nproc)

echo "== Linux: build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$root/build" -j "$jobs"
echo "== Linux: tests"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 1800)

[ "${OMBRION_SKIP_WINDOWS:-0}" = 1 ] && exit 0

echo "== Windows: Qt for mingw-w64"
shared=${OMBRION_SHARED:-$root/../shared}
archive=$shared/toolchains/qt5-mingw64.tar.xz
qt=$root/build-win-qt/qt5-mingw64
if [ ! -f "$qt/lib/cmake/Qt5/Qt5Config.cmake" ]; then
    [ -f "$archive" ] || { echo "No $archive: the Windows build needs it (OMBRION_SKIP_WINDOWS=1 skips it)." >&2; exit 1; }
    mkdir -p "$root/build-win-qt"
    tar -C "$root/build-win-qt" -xJf "$archive"
fi

echo "== Windows: build"
cmake -S "$root" -B "$root/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt"
cmake --build "$root/build-win" -j "$jobs"
echo "== Windows: tests under Wine"
(cd "$root/build-win" && ctest -j "$jobs" --output-on-failure --timeout 1800)
