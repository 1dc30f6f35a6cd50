#!/usr/bin/env bash
# Builds the program in build-run/ and runs it with the arguments given. Installs what it needs
# from Debian's packages. OMBRION_JOBS sets the number of build jobs.
#
#   tools/run.sh --sample [arguments]: runs it on a sample product laid out in a temporary folder
#   from the test fixtures (configuration files with secrets, logs, installation folders), which
#   a Linux machine does not have otherwise; the package goes into that folder unless --output
#   says otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/tools/deps.sh"
sample=0
if [ "${1:-}" = --sample ]; then
    sample=1
    shift
fi
packages=("${BUILD_PACKAGES[@]}")
[ "$sample" = 0 ] || packages+=(python3)
install_packages "${packages[@]}"
jobs=$(build_jobs)

cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build-run" -j "$jobs" --target ombrion-support
program=$root/build-run/bin/ombrion-support
[ "$sample" = 1 ] || exec "$program" "$@"

# The product as the stand-in for the Windows services finds it: its data under PROGRAMDATA, its
# installation folders in Qt's system-scope settings under XDG_CONFIG_DIRS.
folder=$(mktemp -d "${TMPDIR:-/tmp}/ombrion-sample.XXXXXX")
python3 "$root/tests/e2e/package_check.py" fixture "$folder/ProgramData"
mkdir -p "$folder/xdg/Veltrane" "$folder/opt/Ombrion" "$folder/opt/Ombrion-SA"
printf '[General]\nInstallDir=%s\n' "$folder/opt/Ombrion" >"$folder/xdg/Veltrane/Ombrion.conf"
printf '[General]\nInstallDir=%s\n' "$folder/opt/Ombrion-SA" >"$folder/xdg/Veltrane/Ombrion-SA.conf"
output=(--output "$folder/out")
for argument in "$@"; do
    case ${argument,,} in --output | --output=*) output=() ;; esac
done
echo "The sample product is in $folder/ProgramData/Veltrane/Ombrion."
PROGRAMDATA=$folder/ProgramData XDG_CONFIG_DIRS=$folder/xdg "$program" "$@" "${output[@]}"
