#!/usr/bin/env python3
"""Prints "<bytes> <segments>" summed over the given SVG files.

Segments are the drawing commands of every path's d attribute, counting the
implicit repetitions of a command (a move counts once, closing counts none).
"""
import re
import sys

ARITY = {"m": 2, "l": 2, "h": 1, "v": 1, "c": 6, "s": 4, "q": 4, "t": 2, "a": 7, "z": 0}
TOKEN = re.compile(r"[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
PATH_D = re.compile(r'\sd="([^"]*)"')


def segments(d):
    total = 0
    command = None
    numbers = 0
    def flush():
        nonlocal total
        if command is None:
            return
        arity = ARITY[command.lower()]
        if arity == 0:
            return
        groups = numbers // arity
        # The first pair of a move is the move itself; later pairs are lines.
        total += groups - 1 if command.lower() == "m" else groups
    for token in TOKEN.findall(d):
        if token.isalpha():
            flush()
            command, numbers = token, 0
        else:
            numbers += 1
    flush()
    return total


def main():
    size = 0
    count = 0
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            data = f.read()
        size += len(data)
        for d in PATH_D.findall(data.decode("utf-8", "replace")):
            count += segments(d)
    print(size, count)


if __name__ == "__main__":
    main()
