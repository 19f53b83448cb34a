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


def clipart(w, h, rng):
    """Flat clip art on white: a checkerboard, a house whose window has white
    bars, and a few saturated shapes. Pure white must stay white."""
    def fill(c):
        print("-fill")
        print(c)

    def draw(d):
        print("-draw")
        print(d)

    # Checkerboard of dark squares; the white ones are the ground showing.
    cell = 32
    fill("#202020")
    for r in range(8):
        for c in range(8):
            if (r + c) % 2 == 0:
                x, y = 32 + c * cell, 32 + r * cell
                draw(f"rectangle {x},{y} {x + cell - 1},{y + cell - 1}")
    # House: a brown wall, a red roof, a blue window split by white bars.
    bx, by = 360, 150
    fill("#a0522d")
    draw(f"rectangle {bx},{by} {bx + 220},{by + 150}")
    fill("#c02020")
    draw(f"polygon {bx - 20},{by} {bx + 110},{by - 100} {bx + 240},{by}")
    fill("#3060d0")
    draw(f"rectangle {bx + 30},{by + 30} {bx + 110},{by + 110}")
    fill("#ffffff")
    draw(f"rectangle {bx + 68},{by + 30} {bx + 72},{by + 110}")
    draw(f"rectangle {bx + 30},{by + 68} {bx + 110},{by + 72}")
    fill("#e0c000")
    draw(f"rectangle {bx + 140},{by + 60} {bx + 190},{by + 150}")
    # A few flat shapes.
    for colour in ("#20a040", "#e07010", "#8030b0", "#10a0c0"):
        fill(colour)
        x, y = rng.randint(40, w - 80), rng.randint(320, h - 60)
        if rng.random() < 0.5:
            draw(f"circle {x},{y} {x + rng.randint(20, 45)},{y}")
        else:
            draw(f"rectangle {x},{y} {x + rng.randint(30, 90)},{y + rng.randint(20, 50)}")


def main():
    kind, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    seed = sys.argv[4] if len(sys.argv) > 4 else kind
    rng = random.Random(f"{seed}-{w}x{h}")
    {"page": page, "flat": flat, "small": small, "clipart": clipart}[kind](w, h, rng)


if __name__ == "__main__":
    main()
