#!/usr/bin/env python3
"""Checks what the Windows program carries and what lies beside it:
an x86-64 GUI-subsystem executable, the icon IDI_ICON1 (256, 128, 48, 32 and 16 pixels at
32 bits per pixel), the manifest, the embedded translation catalogues, and the DLLs and the
platform plugin that a Windows user receives with it.

  windows_executable.py <ombrion-support.exe>
"""
import os
import struct
import subprocess
import sys

SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0": "Windows Vista",
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a": "Windows 7",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38": "Windows 8",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78": "Windows 8.1",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a": "Windows 10",
}

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def resource(exe, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", exe],
                          capture_output=True, check=True).stdout


def main():
    exe = sys.argv[1]
    with open(exe, "rb") as f:
        data = f.read()

    pe = struct.unpack_from("<I", data, 0x3C)[0]
    expect(data[pe:pe + 4] == b"PE\0\0", "a PE file")
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + 68)
    expect(machine == 0x8664 and magic == 0x20B, "an x86-64 executable")
    expect(subsystem == 2, f"the GUI subsystem, not {subsystem}")

    group = resource(exe, 14, "IDI_ICON1")
    count = struct.unpack_from("<HHH", group, 0)[2] if len(group) >= 6 else 0
    images = []
    for index in range(count):
        width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        images.append((width or 256, height or 256, bits))
    expect(sorted(images) == [(16, 16, 32), (32, 32, 32), (48, 48, 32), (128, 128, 32), (256, 256, 32)],
           f"the icon IDI_ICON1 in five sizes at 32 bpp: {images}")

    manifest = resource(exe, 24, 1).decode("utf-8")
    expect('level="requireAdministrator"' in manifest, "the manifest asks for administrator rights")
    expect('uiAccess="false"' in manifest, "the manifest has uiAccess false")
    for guid, system in SUPPORTED_OS.items():
        expect(f'Id="{{{guid}}}"' in manifest, f"the manifest declares {system}")

    for name in ("en.qm", "de.qm"):
        expect(name.encode("utf-16-be") in data, f"the catalogue {name} is embedded")

    folder = os.path.dirname(os.path.abspath(exe))
    for name in ("Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll", "platforms/qwindows.dll",
                 "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
        expect(os.path.isfile(os.path.join(folder, name)), f"{name} beside the executable")

    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} problems")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
