#!/usr/bin/env python3
"""Reads "<wall-s> <kilobytes> [<user-s> <sys-s>]" lines (one per run) and prints
the medians: "<wall-s> <MiB> <cpu-s>" (cpu = user + sys; 0 when not given)."""
import statistics
import sys

times, mems, cpus = [], [], []
for line in sys.stdin:
    parts = line.split()
    if len(parts) >= 2:
        times.append(float(parts[0]))
        mems.append(float(parts[1]))
        cpus.append(float(parts[2]) + float(parts[3]) if len(parts) >= 4 else 0.0)
print(f"{statistics.median(times):.3f} {statistics.median(mems) / 1024:.1f} "
      f"{statistics.median(cpus):.3f}")
