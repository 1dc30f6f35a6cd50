# Shared by the end-to-end scripts: a fresh user with the product planted for the program to
# find. Source it; the functions need $work (a scratch folder), $here (this folder) and fail().

# linux_scratch: the scratch folder $work of an unattended Linux run, removed at the end (a small
# disk mounted at $work/out with it, unless KEEP is set), the product planted for the program by
# linux_product, and $logs, its log folder. Needs $here and fail().
linux_scratch() {
    work=$(mktemp -d)
    trap '[ -n "${KEEP:-}" ] || { umount "$work/out" 2>/dev/null; rm -rf "$work"; }' EXIT
    chmod 755 "$work"
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    linux_product
    logs=$PROGRAMDATA/Veltrane/Ombrion/log
}

# linux_product [package_check.py fixture options...]: a new home, the product's data in a
# ProgramData of its own, its installation folders, and stand-ins for the Windows commands.
linux_product() {
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME LANGUAGE LC_ALL
    export LANG=C.UTF-8
    export HOME=$work/home
    export XDG_RUNTIME_DIR=$work/run
    export PROGRAMDATA=$work/ProgramData
    export XDG_CONFIG_DIRS=$work/xdg
    mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
    python3 "$here/package_check.py" fixture "$PROGRAMDATA" "$@" || fail "fixture"

    mkdir -p "$XDG_CONFIG_DIRS/Veltrane" "$work/opt/Ombrion" "$work/opt/Ombrion-SA"
    printf '[General]\nInstallDir=%s\n' "$work/opt/Ombrion" >"$XDG_CONFIG_DIRS/Veltrane/Ombrion.conf"
    printf '[General]\nInstallDir=%s\n' "$work/opt/Ombrion-SA" >"$XDG_CONFIG_DIRS/Veltrane/Ombrion-SA.conf"

    mkdir -p "$work/bin"
    printf '#!/bin/sh\nprintf "Active Internet connections (fake)\\n"\n' >"$work/bin/netstat"
    printf '#!/bin/sh\nprintf "Host Name: fake\\r\\n"\n' >"$work/bin/systeminfo"
    printf '#!/bin/sh\n[ "$1" = export ] || exit 1\nprintf "[%%s]\\r\\n" "$2" >"$3"\n' >"$work/bin/reg.exe"
    chmod 755 "$work/bin/"*
    export PATH=$work/bin:$PATH
}

# wine_product <a program with a version resource> [package_check.py fixture options...]: a new
# Wine prefix with the product's data in its ProgramData, the executables in their installation
# folders and the maker's registry keys.
wine_product() {
    local versioned=$1
    shift
    unset LANGUAGE LC_ALL
    export LANG=C.UTF-8
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1 && wineserver -w || fail "cannot prepare a Wine prefix"

    drive=$WINEPREFIX/drive_c
    python3 "$here/package_check.py" fixture "$drive/ProgramData" "$@" || fail "fixture"
    mkdir -p "$drive/Program Files/Veltrane/Ombrion" "$drive/Program Files/Veltrane/Ombrion-SA"
    cp "$versioned" "$drive/Program Files/Veltrane/Ombrion/Ombrion.exe"
    cp "$versioned" "$drive/Program Files/Veltrane/Ombrion/OmbrionAdmin.exe"
    wine reg add 'HKLM\SOFTWARE\Veltrane\Ombrion' /v InstallDir /d 'C:\Program Files\Veltrane\Ombrion' /f >/dev/null 2>&1 &&
        wine reg add 'HKLM\SOFTWARE\Veltrane\Ombrion-SA' /v InstallDir /d 'C:\Program Files\Veltrane\Ombrion-SA' /f >/dev/null 2>&1 &&
        wine reg add 'HKCU\SOFTWARE\Veltrane' /v Customer /d e2e /f >/dev/null 2>&1 || fail "registry"
    wineserver -w
}
