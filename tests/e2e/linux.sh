#!/usr/bin/env bash
# The real program on Linux, under Xvfb, answered with xdotool key presses.
#   linux.sh <scenario> <program>
# Scenarios: collect, decline, german, unwritable, disk-full, obfuscate, qt-style, obfuscate-words.
set -uo pipefail
scenario=$1
program=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

# Some scenarios need a host name or a disk of their own.
case $scenario in
    collect) [ -z "${OMBRION_E2E_NS:-}" ] && exec unshare -u env OMBRION_E2E_NS=1 "$0" "$@"
             hostname ombrion-e2e-host ;;
    disk-full) [ -z "${OMBRION_E2E_NS:-}" ] && exec unshare -m env OMBRION_E2E_NS=1 "$0" "$@" ;;
esac

# shellcheck source=xdriver.sh
. "$here/xdriver.sh"
# shellcheck source=product_setup.sh
. "$here/product_setup.sh"

work=$(mktemp -d)
cleanup() {
    [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null
    stop_xvfb
    [ "$scenario" = disk-full ] && umount "$work/home/Desktop" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh user, product data in a ProgramData of its own, and stand-ins for the Windows commands.
fixture=()
[ "$scenario" = disk-full ] && fixture=(--big-log)
[ "$scenario" = collect ] && fixture=(--joined-log)
linux_product "${fixture[@]}"

package=$HOME/Desktop/Veltrane-Ombrion.zolv
case $scenario in
    decline | german)
        mkdir -p "$HOME/Desktop"
        echo "an earlier package" >"$package" ;;
    unwritable)
        echo "a file where the Desktop folder should be" >"$HOME/Desktop" ;;
    disk-full)
        mkdir -p "$HOME/Desktop"
        mount -t tmpfs -o size=64k tmpfs "$HOME/Desktop" || fail "cannot mount a small disk"
        # An earlier package that the failed one must leave as it is.
        printf 'PK\005\006%018d' 0 >"$package"
        cp "$package" "$work/earlier.zolv" ;;
esac
[ "$scenario" = german ] && export LANG=de_DE.UTF-8

start_xvfb
options=()
# The log options work in the window run too.
[ "$scenario" = obfuscate ] && options=(--obfuscate --logs-max-size 20)
# Qt's own options, with and without a value, between the program's.
[ "$scenario" = qt-style ] && options=(-style fusion --output "$work/chosen" -reverse)
# The customer's words and a further domain alone turn obfuscation on in the window run too.
if [ "$scenario" = obfuscate-words ]; then
    printf 'Zanthor Industries\n' >"$work/words.txt"
    options=(--obfuscate-words "$work/words.txt" --obfuscate-domain partner.example)
fi
# The packing options work in the window run too.
[ "$scenario" = collect ] && options=(--threads 2 --priority normal)
"$program" "${options[@]}" >"$work/output.txt" 2>&1 &
PROGRAM_PID=$!

wait_for box 30 || fail "no consent question"
case $scenario in
    unwritable)
        # Nothing is touched before consent; then the box says why, and no progress window opens.
        [ "$(cat "$HOME/Desktop")" = "a file where the Desktop folder should be" ] || fail "touched before consent"
        answer_box Return || fail "the consent question stays"
        wait_for box 30 || fail "no message that the package cannot be written"
        [ -z "$(program_windows progress)" ] || fail "a progress window before the failure"
        answer_box Return
        wait_program 30
        status=$?
        [ "$status" -eq 1 ] || fail "exit code $status although the package could not be written"
        [ "$(cat "$HOME/Desktop")" = "a file where the Desktop folder should be" ] || fail "the file was touched"
        ;;
    decline | german)
        answer_box Escape
        for ((i = 0; i < 50; i++)); do
            [ -z "$(program_windows progress)" ] || fail "a window after declining"
            kill -0 "$PROGRAM_PID" 2>/dev/null || break
            sleep 0.1
        done
        wait_program 30
        status=$?
        [ "$status" -eq 0 ] || fail "exit code $status after declining"
        [ "$(cat "$package")" = "an earlier package" ] || fail "the earlier package was touched"
        [ "$(ls "$HOME/Desktop")" = "Veltrane-Ombrion.zolv" ] || fail "a file was created"
        if [ "$scenario" = german ]; then
            grep -q "^loaded translation for locale  QLocale(German, Latin, Germany)$" "$work/output.txt" ||
                fail "no 'loaded translation' message: $(cat "$work/output.txt")"
            grep -q "^failed to install translation for locale  QLocale(German, Latin, Germany)$" "$work/output.txt" ||
                fail "no 'failed to install' warning"
        elif grep -q "translation" "$work/output.txt"; then
            fail "a translation message without a catalogue for the language"
        fi
        ;;
    qt-style)
        # The window run starts and asks; declined, it leaves the chosen folder alone.
        answer_box Escape
        wait_program 30
        status=$?
        [ "$status" -eq 0 ] || fail "exit code $status after declining"
        [ ! -e "$work/chosen" ] || fail "the chosen folder was made although the user declined"
        grep -q "Unknown option\|invalid style" "$work/output.txt" && fail "output: $(cat "$work/output.txt")"
        ;;
    collect | disk-full | obfuscate | obfuscate-words)
        answer_box Return || fail "the consent question stays"
        wait_for box 120 || fail "no final message"
        [ -n "$(program_windows progress)" ] || fail "no progress window behind the final message"
        if [ "$scenario" = collect ]; then
            # The package is complete while the question is still on the screen.
            python3 "$here/package_check.py" check "$package" --host linux --hostname ombrion-e2e-host ||
                fail "the package"
            # Its folder is free again: a second run is not told that this one is writing.
            "$program" --yes --output "$HOME/Desktop" >"$work/second.txt" 2>&1 ||
                fail "a second run while the question waits: $(tail -n 1 "$work/second.txt")"
            answer_box Escape
        elif [[ $scenario == obfuscate* ]]; then
            python3 - "$package" "${options[@]}" <<'PY' || fail "the obfuscated package"
import sys, zipfile
package = sys.argv[1]
names = zipfile.ZipFile(package).namelist()
assert not any(n.startswith("evt/") for n in names), names
if "--logs-max-size" in sys.argv[2:]:
    record = zipfile.ZipFile(package).read("ombrino\\logs-left-out.txt").decode()
    assert "--logs-max-size 20 bytes" in record.splitlines()[0], record
lines = open(package + ".map.txt", encoding="utf-8").read().splitlines()[1:]
assert lines and all(len(line.split("\t")) == 2 for line in lines), lines
print("obfuscated package and its map: %d entries, %d map lines" % (len(names), len(lines)))
PY
            answer_box Escape
        else
            answer_box Return
        fi
        wait_program 30
        status=$?
        if [[ $scenario == obfuscate* ]]; then
            [ "$status" -eq 0 ] || fail "exit code $status"
        elif [ "$scenario" = collect ]; then
            [ "$status" -eq 0 ] || fail "exit code $status"
            python3 "$here/package_check.py" check "$package" --host linux --hostname ombrion-e2e-host ||
                fail "the package after the end"
        else
            [ "$status" -eq 1 ] || fail "exit code $status although the package could not be written"
        fi
        if [ "$scenario" = disk-full ]; then
            cmp -s "$work/earlier.zolv" "$package" || fail "the earlier package was not kept"
            [ "$(ls -A "$HOME/Desktop")" = "Veltrane-Ombrion.zolv" ] || fail "left behind: $(ls -A "$HOME/Desktop")"
        fi
        ;;
esac
echo "scenario $scenario: ok"
