#!/usr/bin/env bash
# The Windows program, end to end, under Wine and Xvfb, answered with xdotool key presses.
#   wine.sh <ombrion-support.exe> <a program with a version resource>
set -uo pipefail
program=$(readlink -f "$1")
versioned=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xdriver.sh
. "$here/xdriver.sh"
# shellcheck source=product_setup.sh
. "$here/product_setup.sh"

work=$(mktemp -d)
cleanup() {
    [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

# Every Wine process gets the display: a Wine desktop started without one would hide the windows.
start_xvfb

# A fresh user with a Desktop folder, which Wine then uses as the user's Desktop.
export HOME=$work/home
mkdir -p "$HOME/Desktop"
# A log of many deflate blocks: every reader takes its entry, joined into one stream.
wine_product "$versioned" --joined-log
hostname=$(hostname)
wine "$program" >"$work/output.txt" 2>&1 &
PROGRAM_PID=$!

wait_for box 120 || fail "no consent question: $(cat "$work/output.txt")"
answer_box Return || fail "the consent question stays"
wait_for box 180 || fail "no final question"
[ -n "$(program_windows progress)" ] || fail "no progress window behind the final question"
answer_box Escape
wait_program 60
status=$?
[ "$status" -eq 0 ] || fail "exit code $status"

python3 "$here/package_check.py" check "$HOME/Desktop/Veltrane-Ombrion.zolv" --host wine --hostname "$hostname" ||
    fail "the package"
echo "wine end to end: ok"
