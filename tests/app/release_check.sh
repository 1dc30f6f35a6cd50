#!/usr/bin/env bash
# The Windows release ZIP as an administrator uses it: unpacked into a fresh Wine prefix that
# has nothing else (no Qt, no compiler runtime, no product), the program must start: --version,
# --help and an unattended run. The folder holds the program, the DLLs it and its plugins
# import, those plugins and the licences of what the program holds built in, and nothing else.
#   release_check.sh <release zip> <objdump for Windows programs>
set -uo pipefail
zip=$(readlink -f "$1")
objdump=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY WINEPATH
mkdir -p "$HOME"

mkdir "$work/unpacked"
python3 - "$zip" "$work/unpacked" <<'PY' || fail "the ZIP"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    archive.extractall(sys.argv[2])
PY
folder=$work/unpacked/ombrion-support
[ -f "$folder/ombrion-support.exe" ] || fail "no ombrion-support.exe in $(ls "$work/unpacked")"

# Nothing else: every DLL beside the program is imported by it, by a plugin or by such a DLL.
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }
needed=$(
    for file in "$folder/ombrion-support.exe" "$folder"/platforms/*.dll "$folder"/styles/*.dll; do imports "$file"; done
    for dll in "$folder"/*.dll; do imports "$dll"; done
)
for dll in "$folder"/*.dll; do
    name=$(basename "$dll" | tr 'A-Z' 'a-z')
    grep -qxF "$name" <<<"$needed" || fail "$name is in the folder but nothing imports it"
done
extra=$(cd "$folder" && find . -type f ! -name '*.dll' ! -name ombrion-support.exe ! -path './licenses/*.txt')
[ -z "$extra" ] || fail "more than the program, its DLLs and the licences: $extra"
# libdeflate is linked into the program; its MIT licence asks for its notice to go along.
grep -q "Copyright 2016 Eric Biggers" "$folder/licenses/libdeflate.txt" 2>/dev/null || fail "no licence of libdeflate"
[ -f "$folder/platforms/qwindows.dll" ] || fail "no platform plugin"
echo "release folder: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"

wineboot -i >/dev/null 2>&1 && wineserver -w || fail "cannot prepare a Wine prefix"
cp -r "$folder" "$WINEPREFIX/drive_c/ombrion-support"
exe='C:\ombrion-support\ombrion-support.exe'

wine "$exe" --version >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--version: exit code $status: $(cat "$work/stdout.txt")"
grep -qE "^ombrion-support [0-9]+\.[0-9]+\.[0-9]+" "$work/stdout.txt" || fail "--version: $(cat "$work/stdout.txt")"
wine "$exe" --help >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--help: exit code $status"
grep -q -- "--logs-max-size <size>" "$work/stdout.txt" || fail "--help: $(cat "$work/stdout.txt")"

# A machine without the product: the package is written, and the last line says so.
wine "$exe" --yes --output 'C:\support' >"$work/stdout.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "--yes: exit code $status: $(cat "$work/stdout.txt")"
last=$(tr -d '\r' <"$work/stdout.txt" | tail -n 1)
case $last in
"The ZOLV file was written to C:\\support\\Veltrane-Ombrion.zolv, Ombrion is not installed on this machine"*) ;;
*) fail "--yes: last line: $last" ;;
esac
python3 - "$WINEPREFIX/drive_c/support/Veltrane-Ombrion.zolv" <<'PY' || fail "the package"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    names = archive.namelist()
assert "info\\osversion.txt" in names and "ombrino\\error.txt" in names, names
print("package from the release folder: %d entries" % len(names))
PY
echo "$last"
echo "release from a fresh prefix: ok"
