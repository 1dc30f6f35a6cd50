#!/usr/bin/env python3
"""Writes a folder of text that deflates unlike the product's logs: <kind> <folder> <total MiB> <files>.

prose: real English prose as Debian 12 ships it (the packages fortunes and jargon-text, and the
licences of base-files), in a fixed order, repeated until the size is reached. A repetition lies
megabytes behind, far outside deflate's 32 KiB window, so it packs as the text once does.
words: log lines of random words from a vocabulary of random letters, with a fixed seed.
"""
import glob
import gzip
import os
import random
import sys

PROSE = ["/usr/share/games/fortunes/*", "/usr/share/doc/jargon-text/jargon.txt.gz", "/usr/share/common-licenses/*"]


def prose():
    parts = []
    for pattern in PROSE:
        names = sorted(glob.glob(pattern))
        if not names:
            sys.exit("make_corpus.py: no %s (bench/lib.sh's packages install it)" % pattern)
        for name in names:
            if os.path.islink(name) or not os.path.isfile(name) or name.endswith(".dat"):
                continue  # fortune's indexes and the links to the same text
            opener = gzip.open if name.endswith(".gz") else open
            with opener(name, "rb") as f:
                parts.append(f.read())
    text = b"".join(parts)
    while True:
        yield text


def words():
    rng = random.Random(2028)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randrange(2, 11))) for _ in range(20000)]
    levels = ["INFO", "DEBUG", "WARN", "ERROR"]
    second = 0
    while True:
        lines = []
        for _ in range(4096):
            second += rng.randrange(2)
            lines.append("2026-12-%02d %02d:%02d:%02d.%03d %-5s %s\r\n" % (
                1 + second // 86400 % 28, second // 3600 % 24, second // 60 % 60, second % 60, rng.randrange(1000),
                rng.choice(levels), " ".join(rng.choice(vocabulary) for _ in range(rng.randrange(4, 24)))))
        yield "".join(lines).encode("ascii")


def main():
    kind, folder, total_mib, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    source = {"prose": prose, "words": words}[kind]()
    os.makedirs(folder, exist_ok=True)
    per_file = (total_mib << 20) // files
    pending = b""
    for index in range(files):
        with open(os.path.join(folder, "%s.%d.txt" % (kind, index)), "wb") as f:
            written = 0
            while written < per_file:
                if not pending:
                    pending = next(source)
                piece, pending = pending[:per_file - written], pending[per_file - written:]
                f.write(piece)
                written += len(piece)


if __name__ == "__main__":
    main()
