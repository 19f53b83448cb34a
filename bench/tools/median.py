#!/usr/bin/env python3
"""Reads "<seconds> <kilobytes>" lines (one per run) and prints the medians."""
import statistics
import sys

times, mems = [], []
for line in sys.stdin:
    parts = line.split()
    if len(parts) >= 2:
        times.append(float(parts[0]))
        mems.append(float(parts[1]))
print(f"{statistics.median(times):.3f} {statistics.median(mems) / 1024:.1f}")
