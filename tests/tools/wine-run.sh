#!/usr/bin/env bash
# Runs a Windows test program under Wine, as CTest's cross-compiling emulator.
# QtTest output does not reach a pipe under Wine, so it goes to a file that is printed here;
# the program's exit code (QtTest's failure count) is passed on.
set -u
exe=$1
shift

export WINEDEBUG=-all
export WINEPREFIX=${OMBRION_WINEPREFIX:?the Wine prefix to use}
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts

# One test prepares a new prefix; the others wait for it.
(
    flock 9
    if [ ! -f "$WINEPREFIX/.prepared" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.prepared"
    fi
) 9>"$WINEPREFIX.lock"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Wine's drive Z: is the Unix root.
result="Z:${out//\//\\}\\result.txt"
case "$(basename "$exe")" in
    tst_*) set -- -o "$result",txt "$@" ;;
esac

# Windows programs with windows need a display.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1024x768x24" wine "$exe" "$@"
else
    wine "$exe" "$@"
fi
status=$?
[ -f "$out/result.txt" ] && cat "$out/result.txt"
exit $status
