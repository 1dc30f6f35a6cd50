#!/usr/bin/env python3
"""The map beside a package belongs to it, or there is none.

    map_check.py pairing <package>     exit 0 when the map is the package's own or absent (or the
                                       earlier package waits aside for the next run)
    map_check.py lines <package>       prints the map's '<stand-in>\\t<original>' lines

A map's first line names its package and run; an obfuscated package's comment names the same run.
"""
import os
import sys
import zipfile


def read_map(package):
    """The run the map names and its lines; None when there is no map."""
    path = package + ".map.txt"
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8").splitlines()
    prefix = "# map of %s, " % os.path.basename(package)
    if not lines or not lines[0].startswith(prefix):
        raise SystemExit("FAIL: the map's first line does not name its package: %r" % lines[:1])
    return lines[0][len(prefix):], lines[1:]


def main():
    command, package = sys.argv[1:3]
    mapped = read_map(package)
    if command == "lines":
        if mapped is None:
            raise SystemExit("FAIL: no map beside " + package)
        print("\n".join(mapped[1]))
        return
    if mapped is None:
        print("no map beside the package")
        return
    run = mapped[0]
    if not os.path.exists(package) and os.path.exists(package + ".earlier"):
        # Killed while the earlier package was aside: it and its map go back with the next run.
        print("the earlier package waits aside beside its map")
        return
    comment = zipfile.ZipFile(package).comment.decode("utf-8") if os.path.exists(package) else ""
    if run != comment:
        raise SystemExit("FAIL: the map is of %r, the package of %r" % (run, comment))
    print("the map is the package's own: " + run)


if __name__ == "__main__":
    main()
