# Debian 12 packages, installed with apt-get when something is missing. Source it, then call
# install_packages <package>...
install_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# What building the program needs. libdeflate is built from third_party/ (patch applies its change).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config patch qtbase5-dev qttools5-dev-tools libminizip-dev zlib1g-dev)

# What cross-building for Windows and running the result under Wine needs.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xz-utils icoutils python3)

# How many jobs the builds and tests run: OMBRION_JOBS, else one per processor.
build_jobs() {
    local jobs=${OMBRION_JOBS:-$(nproc)}
    case $jobs in
    '' | *[!0-9]* | 0)
        echo "OMBRION_JOBS must be a number of jobs, not '$jobs'." >&2
        return 1
        ;;
    esac
    echo "$jobs"
}

# windows_toolchains <root>: unpacks Qt for mingw-w64 (with zlib and minizip) from the shared
# toolchains (OMBRION_SHARED names the folder holding toolchains/) into <root>/build-win-qt once,
# and sets WINDOWS_PREFIX_PATH to its prefix for CMAKE_PREFIX_PATH. libdeflate is built from
# third_party/ like on Linux.
windows_toolchains() {
    local root=$1 shared=${OMBRION_SHARED:-$1/../shared} name=qt5-mingw64 archive
    archive=$shared/toolchains/$name.tar.xz
    if [ ! -f "$root/build-win-qt/$name/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        [ -f "$archive" ] || { echo "No $archive: the Windows build needs it (OMBRION_SKIP_WINDOWS=1 skips it)." >&2; return 1; }
        mkdir -p "$root/build-win-qt"
        tar -C "$root/build-win-qt" -xJf "$archive"
    fi
    WINDOWS_PREFIX_PATH="$root/build-win-qt/$name"
}
