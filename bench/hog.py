#!/usr/bin/env python3
"""A stand-in for a CPU-bound service: spins on one core and, on SIGUSR1, appends
"<seconds> <work done>" to the file named on its command line."""
import signal
import sys
import time

work = 0


def report(*_):
    with open(sys.argv[1], "a") as f:
        f.write("%.6f %d\n" % (time.monotonic(), work))


signal.signal(signal.SIGUSR1, report)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(sys.argv[1], "a").close()  # ready for SIGUSR1
while True:
    # A unit of work: a few thousand integer operations, no memory to speak of.
    x = 0
    for i in range(2000):
        x = (x * 31 + i) & 0xFFFF
    work += 1
