"""The Windows decoders give the same pixels as the Linux ones.

Makes JPEG, GIF, TIFF and PBM/PGM/PPM files of every kind the decoders treat
differently, decodes each with the Linux build's decode_dump and with the
Windows build's under Wine, and compares the dumps: size, form and every
pixel. TIFF is compared with Pillow's reading of the files (sizes and pixels)
while the Linux build reads no TIFF.

Every file must match exactly but JPEG. Wine's libjpeg is not
libjpeg-turbo: a few samples in ten thousand of a full-resolution JPEG come
out one lower or higher; and with chroma subsampled 2x2 it widens the chroma
by another filter, so that colours differ by up to 90 of 255 at sharp colour
edges (3.96 on average over this picture's samples).

Usage: same_pixels_test.py LINUX_DECODE_DUMP WINE_RUNNER DECODE_DUMP_EXE
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

# Formats whose reference is Pillow rather than the Linux build.
PILLOW_REFERENCE = set()

# The largest and the mean difference allowed, of 255.
JPEG_ROUNDING = (1, 0.001)
CHROMA_420 = (90, 4.0)


def picture(w, h, mode="RGB"):
    """Soft gradients and hard shapes: both the smooth and the edgy paths of
    lossy coders, and many palette entries."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            r = (x * 255) // max(w - 1, 1)
            g = (y * 255) // max(h - 1, 1)
            b = 255 if (x // 5 + y // 4) % 3 == 0 else (x * y) % 256
            px[x, y] = (r, g, b)
    return img.convert(mode) if mode != "RGB" else img


def saved(img, fmt, **options):
    out = io.BytesIO()
    img.save(out, fmt, **options)
    return out.getvalue()


def exif_orientation(value):
    exif = Image.Exif()
    exif[274] = value
    return exif.tobytes()


def le16(v):
    return struct.pack("<H", v)


def lzw_uncompressed(indices):
    """LZW data of 2-bit indices with a clear code before each: the table never
    grows, so every code stays 3 bits long."""
    codes = []
    for i in indices:
        codes += [4, i]
    codes.append(5)
    value = sum(c << (3 * n) for n, c in enumerate(codes))
    data = value.to_bytes((3 * len(codes) + 7) // 8, "little")
    return bytes([2, len(data)]) + data + b"\x00"


def gif_small_frame():
    """A 5x4 screen with a 2x2 frame at (2, 1): the screen around it is clear."""
    b = b"GIF89a" + le16(5) + le16(4) + bytes([0x80, 0, 0]) + bytes([0, 0, 0, 255, 255, 255])
    b += b"\x2c" + le16(2) + le16(1) + le16(2) + le16(2) + b"\x00"
    return b + lzw_uncompressed([1, 0, 0, 1]) + b"\x3b"


def pnm_plain(magic, w, h, maxval, samples):
    head = f"{magic}\n# plain\n{w} {h}\n" + ("" if magic == "P1" else f"{maxval}\n")
    return (head + " ".join(str(s) for s in samples) + "\n").encode()


def pnm_raw16(magic, w, h, samples):
    return f"{magic}\n{w} {h}\n65535\n".encode() + b"".join(struct.pack(">H", s) for s in samples)


def cases():
    rgb = picture(37, 23)
    grey = picture(37, 23, "L")
    bits = grey.point(lambda v: 255 if v > 110 else 0).convert("1")
    yield "jpeg", "baseline_420", saved(rgb, "JPEG", quality=90, subsampling=2), CHROMA_420
    yield "jpeg", "baseline_444", saved(rgb, "JPEG", quality=95, subsampling=0), JPEG_ROUNDING
    yield "jpeg", "progressive", saved(rgb, "JPEG", quality=80, subsampling=0,
                                       progressive=True), JPEG_ROUNDING
    yield "jpeg", "grey", saved(grey, "JPEG", quality=90), JPEG_ROUNDING
    yield "jpeg", "cmyk", saved(rgb.convert("CMYK"), "JPEG", quality=90), JPEG_ROUNDING
    for o in (2, 3, 5, 6, 7, 8):
        yield "jpeg", f"orientation_{o}", saved(rgb, "JPEG", quality=90, subsampling=0,
                                                exif=exif_orientation(o)), JPEG_ROUNDING

    pal = rgb.quantize(16)
    yield "gif", "sixteen_colours", saved(pal, "GIF", interlace=False)
    yield "gif", "interlaced", saved(pal, "GIF", interlace=True)
    yield "gif", "transparent_index", saved(pal, "GIF", transparency=3)
    yield "gif", "first_of_two_frames", saved(pal, "GIF", save_all=True,
                                              append_images=[picture(37, 23).rotate(90).quantize(8)])
    yield "gif", "frame_smaller_than_screen", gif_small_frame()

    for compression in ("raw", "packbits", "group3", "group4", "tiff_lzw", "tiff_adobe_deflate"):
        yield "tiff", f"bilevel_{compression}", saved(bits, "TIFF", compression=compression)
    yield "tiff", "grey8_lzw", saved(grey, "TIFF", compression="tiff_lzw")
    grey16 = Image.frombytes("I;16", (9, 5), b"".join(struct.pack("<H", i * 1451 % 65536) for i in range(45)))
    yield "tiff", "grey16", saved(grey16, "TIFF")
    yield "tiff", "rgb_deflate", saved(rgb, "TIFF", compression="tiff_adobe_deflate")
    clear = rgb.convert("RGBA")
    clear.putalpha(grey.point(lambda v: 255 if v > 90 else 0))
    yield "tiff", "rgba", saved(clear, "TIFF")
    yield "tiff", "palette", saved(pal, "TIFF")
    yield "tiff", "first_of_two_pages", saved(rgb, "TIFF", save_all=True, append_images=[grey])

    yield "pnm", "p1", pnm_plain("P1", 4, 3, 1, [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1])
    yield "pnm", "p2", pnm_plain("P2", 3, 2, 1000, [0, 250, 500, 750, 999, 1000])
    yield "pnm", "p3", pnm_plain("P3", 2, 2, 15, [15, 0, 0, 0, 15, 0, 0, 0, 15, 7, 7, 7])
    yield "pnm", "p4", saved(bits, "PPM")
    yield "pnm", "p5", saved(grey, "PPM")
    yield "pnm", "p6", saved(rgb, "PPM")
    yield "pnm", "p5_16bit", pnm_raw16("P5", 3, 2, [0, 1, 300, 40000, 65534, 65535])
    yield "pnm", "p6_16bit", pnm_raw16("P6", 2, 1, [65535, 0, 12345, 1, 2, 3])


def read_dump(path):
    with open(path, "rb") as f:
        data = f.read()
    head, _, pixels = data.partition(b"\n")
    w, h, form = head.decode().split()
    return int(w), int(h), form, pixels


def pillow_dump(path):
    """Pillow's pixels in the dump's terms (no form: Pillow's modes differ)."""
    img = Image.open(path)
    img.seek(0)
    out = bytearray()
    if img.mode == "I;16":
        for v in img.getdata():
            out += struct.pack(">HHHH", v, v, v, 65535)
        return img.width, img.height, None, bytes(out)
    for r, g, b, a in img.convert("RGBA").getdata():
        if a not in (0, 255):
            raise ValueError("partly transparent pixels are not compared with Pillow")
        keep = 257 if a == 255 else 0
        out += struct.pack(">HHHH", r * keep, g * keep, b * keep, a * 257)
    return img.width, img.height, None, bytes(out)


def differences(a, b):
    """The largest and the mean difference of the samples, of 255."""
    values = len(a) // 2
    ua = struct.unpack(f">{values}H", a)
    ub = struct.unpack(f">{values}H", b)
    d = [abs(x - y) / 257 for x, y in zip(ua, ub)]
    return max(d, default=0), sum(d) / max(len(d), 1)


def main():
    linux, runner, exe = sys.argv[1:4]
    if not os.access(linux, os.X_OK):
        print(f"no Linux decode_dump at {linux}: build the Linux tree's tests first")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        for fmt, name, data, *tolerance in cases():
            src = f"{name}.{fmt}"
            with open(src, "wb") as f:
                f.write(data)
            win = subprocess.run([runner, exe, src, f"{name}.windows"], capture_output=True, text=True)
            if win.returncode != 0:
                print(f"{src}: Windows decoding failed: {win.stderr.strip()}")
                failures += 1
                continue
            got = read_dump(f"{name}.windows")
            if fmt in PILLOW_REFERENCE:
                want = pillow_dump(src)
            else:
                subprocess.run([linux, src, f"{name}.linux"], check=True)
                want = read_dump(f"{name}.linux")
            if got[:2] != want[:2] or (want[2] is not None and got[2] != want[2]):
                print(f"{src}: {got[0]}x{got[1]} {got[2]} on Windows, {want[0]}x{want[1]} {want[2]} expected")
                failures += 1
            elif got[3] != want[3]:
                largest, mean = differences(got[3], want[3])
                allowed = tolerance[0] if tolerance else (0, 0)
                print(f"{src}: pixels differ by up to {largest:.0f} of 255, {mean:.4f} on average")
                if largest > allowed[0] or mean > allowed[1]:
                    failures += 1
    if failures == 0:
        print("same pixels for every file")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
