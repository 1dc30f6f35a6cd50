#!/usr/bin/env python3
"""The package's summary entry against its error entry and the run's last line.

  summary_check.py <package> <the run's standard output>

The summary is the last entry, one "key: value" or "- item" line per line; every line of the last
ombrino\\error.txt is among its failures or its notes, once; the last line counts the same
failures, names the failed steps and counts the notes; the package's comment names the run.
"""
import re
import sys
import zipfile


def parse(text):
    values, lists, key = {}, {}, None
    for line in text.split("\n"):
        if not line:
            continue
        if line.startswith("- "):
            assert key is not None, line
            lists.setdefault(key, []).append(line[2:])
            continue
        assert re.match(r"^[a-z][a-z -]*: \S", line), "not a summary line: %r" % line
        key, value = line.split(": ", 1)
        assert key not in values, "twice: " + key
        values[key] = value
    return values, lists


def plural(count, one, many):
    return "%d %s" % (count, one if count == 1 else many)


def main(package_path, stdout_path):
    package = zipfile.ZipFile(package_path)
    names = package.namelist()
    assert names[-1] == "ombrino\\summary.txt", names[-3:]
    assert names.count("ombrino\\summary.txt") == 1
    values, lists = parse(package.read("ombrino\\summary.txt").decode("utf-8"))
    assert package.comment.decode() == "run %s, %s" % (values["run"], values["started"]), package.comment

    errors = [info for info in package.infolist() if info.filename == "ombrino\\error.txt"]
    error_lines = package.read(errors[-1]).decode("utf-8", "replace").split("\n") if errors else []
    error_lines = [line for line in error_lines if line]
    failures, notes = lists.get("failures", []), lists.get("notes", [])
    assert values["failures"] == (str(len(failures)) if failures else "none"), values["failures"]
    for line in error_lines:
        assert failures.count(line) + notes.count(line) == 1, line
    assert notes == [line for line in error_lines if line not in failures], (notes, error_lines)
    steps = lists["steps"]
    assert values["steps"] == "11" and len(steps) == 11, steps
    failed = [step.split(" (", 1)[0] for step in steps if "): failed: " in step]
    for failure in failures:
        assert failure in error_lines or failure.split(": ", 1)[0] in failed, failure

    # The log files left out and cut, as the record of the log options lists them.
    left_out = cut = 0
    if "ombrino\\logs-left-out.txt" in names:
        for line in package.read("ombrino\\logs-left-out.txt").decode("utf-8").splitlines()[1:]:
            why = line.split("\t")[3]
            left_out += why.startswith("left out")
            cut += why.startswith("cut")
    expected_logs = "none" if not (left_out or cut) else "%s left out, %d cut; see ombrino\\logs-left-out.txt" % (
        plural(left_out, "file", "files"), cut)
    assert values["logs left out"] == expected_logs, (values["logs left out"], expected_logs)

    output = open(stdout_path, "rb").read().decode("utf-8", "replace")
    last = output.replace("\r\n", "\n").rstrip("\n").split("\n")[-1]
    expected = ""
    if values["product"] != "found":
        expected += ", Ombrion is not installed on this machine"
    if failures:
        expected += ", %s recorded (%s)" % (plural(len(failures), "problem", "problems"), ", ".join(failed))
    replaced = sum(int(item.rsplit(": ", 1)[1]) for item in lists.get("values replaced", []))
    parts = []
    if replaced:
        parts.append(plural(replaced, "secret value replaced", "secret values replaced"))
    others = len(notes) - len(lists.get("values replaced", []))
    if others:
        parts.append(plural(others, "note", "notes"))
    if parts:
        expected += "; " + ", ".join(parts)
    tail = re.sub(r"; the map of its obfuscated names is .*$", "", last.split("Veltrane-Ombrion.zolv", 1)[1])
    assert tail == expected, (last, expected)
    print("summary: %d steps, %d failed; %d failures, %d notes; last line%s" % (
        len(steps), len(failed), len(failures), len(notes), tail or " without problems"))


if __name__ == "__main__":
    main(*sys.argv[1:])
