#!/usr/bin/env bash
# Builds the program and runs it. Installs what it needs from Debian's packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/tools/deps.sh"
install_packages "${BUILD_PACKAGES[@]}"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build" --target ombrion-support
exec "$root/build/bin/ombrion-support" "$@"
