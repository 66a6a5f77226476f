#!/usr/bin/env python3
"""Peak memory of the processes one benchmark command starts, sampled from /proc.

  memwatch.py <ready-file> <result-file>

Watches every process that appears after the start (a pid not in use then) whose
environment names the same WINEPREFIX as this one's: for a command run under Wine these are the
unix processes that run its Windows programs (the loader execs into them), for `cp -r` the cp
process. Every 5 ms it reads /proc/<pid>/status of each; on SIGTERM it writes one line

  <rss_kb> <anon_kb> <file_kb> <processes>

rss_kb    the highest VmHWM of one process (the kernel's exact peak resident set, file-backed and
          shared pages included: with the package read from the program's own mapped image those
          pages count here)
anon_kb   the highest sampled RssAnon of one process: its resident private (anonymous) memory,
          the closest unix figure to Windows' private bytes of a program under Wine (Wine's own
          heaps included)
file_kb   the highest sampled RssFile of one process (mapped files: DLLs, the program's image)

Peaks between two samples can be missed by anon_kb and file_kb, never by rss_kb.
"""
import os
import signal
import sys
import time

ready_file, result_file = sys.argv[1], sys.argv[2]
prefix = os.environ.get("WINEPREFIX", "").encode()
mine = os.getpid()


def pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


before = set(pids())
stop = False


def on_term(signum, frame):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
checked = {}  # pid -> whether it belongs to the command
peaks = {}  # pid -> [hwm, anon, file]


def belongs(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return None
    return b"WINEPREFIX=" + prefix in env


def sample(pid):
    try:
        with open(f"/proc/{pid}/status", "rb") as f:
            text = f.read()
    except OSError:
        return
    peak = peaks.setdefault(pid, [0, 0, 0])
    for line in text.split(b"\n"):
        if line.startswith(b"VmHWM:"):
            peak[0] = max(peak[0], int(line.split()[1]))
        elif line.startswith(b"RssAnon:"):
            peak[1] = max(peak[1], int(line.split()[1]))
        elif line.startswith(b"RssFile:"):
            peak[2] = max(peak[2], int(line.split()[1]))


open(ready_file, "w").close()
while True:
    last = stop
    for pid in pids():
        if pid in before or pid == mine:
            continue
        if pid not in checked:
            b = belongs(pid)
            if b is None:
                continue
            checked[pid] = b
        if checked[pid]:
            sample(pid)
    if last:
        break
    time.sleep(0.005)

best = [0, 0, 0]
for peak in peaks.values():
    best = [max(a, b) for a, b in zip(best, peak)]
with open(result_file, "w") as f:
    f.write(f"{best[0]} {best[1]} {best[2]} {len([p for p in peaks.values() if p[0]])}\n")
