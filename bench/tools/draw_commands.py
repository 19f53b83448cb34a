#!/usr/bin/env python3
"""Prints ImageMagick drawing arguments (one per line) for the benchmark inputs."""
import random
import sys

WORDS = ("the quick brown fox jumps over lazy dog vector trace curve bitmap outline "
         "smooth corner polygon optimal segment lattice path pixel region hole island "
         "render document glyph serif paragraph margin").split()


def page(w, h, rng):
    y = 150
    while y < h - 150:
        line = " ".join(rng.choice(WORDS) for _ in range(14))
        print("-draw")
        print(f"text 180,{y} '{line}'")
        y += 58


def flat(w, h, rng):
    colours = [f"#{rng.randint(0, 0xffffff):06x}" for _ in range(31)] + ["#000000"]
    for i in range(160):
        print("-fill")
        print(colours[i % len(colours)])
        x, y = rng.randint(-50, w), rng.randint(-50, h)
        print("-draw")
        if i % 3 == 0:
            print(f"rectangle {x},{y} {x + rng.randint(20, 200)},{y + rng.randint(20, 150)}")
        elif i % 3 == 1:
            print(f"circle {x},{y} {x + rng.randint(10, 90)},{y}")
        else:
            pts = " ".join(f"{rng.randint(0, w)},{rng.randint(0, h)}" for _ in range(5))
            print(f"polygon {pts}")


def small(w, h, rng):
    for row in range(4):
        line = " ".join(rng.choice(WORDS) for _ in range(3))
        print("-draw")
        print(f"text 20,{50 + row * 60} '{line}'")
    print("-draw")
    print(f"circle {rng.randint(100, 300)},{rng.randint(80, 220)} {rng.randint(300, 390)},150")


def main():
    kind, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    seed = sys.argv[4] if len(sys.argv) > 4 else kind
    rng = random.Random(f"{seed}-{w}x{h}")
    {"page": page, "flat": flat, "small": small}[kind](w, h, rng)


if __name__ == "__main__":
    main()
