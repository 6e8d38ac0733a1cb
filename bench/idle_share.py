#!/usr/bin/env python3
"""Prints CPU,WALL,WAKEUPS of a process over SECONDS: its CPU time (user and system),
the wall time, and its voluntary context switches; or `error: why` when it ended first.

Usage: idle_share.py PID SECONDS
"""
import os
import sys
import time


def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                switches = int(line.split()[1])
    return cpu, time.monotonic(), switches


def main():
    pid, seconds = sys.argv[1], float(sys.argv[2])
    try:
        c0, t0, s0 = sample(pid)
        time.sleep(seconds)
        c1, t1, s1 = sample(pid)
        print(f"{c1 - c0},{t1 - t0},{s1 - s0}")
    except (FileNotFoundError, ProcessLookupError):
        print("error: the editor ended before it was measured")


if __name__ == "__main__":
    main()
