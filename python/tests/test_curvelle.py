"""The Python module: tracing arrays and files, documents, errors, the GIL."""
import os
import subprocess
import threading
import time

import numpy as np
import pytest
from PIL import Image

import curvelle


def ring(size=40):
    """A black ring (an outline with a hole) on white, as booleans."""
    y, x = np.mgrid[0:size, 0:size]
    r = np.hypot(x - size / 2 + 0.5, y - size / 2 + 0.5)
    return (r < size * 0.4) & (r > size * 0.2)


def test_trace_gives_an_outline_and_its_hole():
    paths = curvelle.trace(ring())
    assert [p["sign"] for p in paths] == ["+", "-"]
    assert paths[0]["children"] == [1]
    for p in paths:
        n = len(p["tags"])
        assert n > 0 and p["points"].shape == (n, 3, 2)
        assert set(p["tags"].tolist()) <= {1, 2}
        ends = p["points"][:, 2]
        assert ends.min() >= 0 and ends.max() <= 40


def test_row_zero_is_the_top():
    bm = np.zeros((10, 10), dtype=bool)
    bm[0:3, 0:3] = True  # top left in the array: high y in the curves
    points = curvelle.trace(bm)[0]["points"]
    assert points[:, :, 1].min() >= 7 - 1e-9


def test_grey_levels_are_judged_by_the_black_level():
    grey = np.full((12, 12), 200, dtype=np.uint8)
    grey[3:9, 3:9] = 100
    assert curvelle.trace(grey) != []
    assert curvelle.trace(grey, blacklevel=0.3) == []
    assert len(curvelle.trace(grey, blacklevel=0.9)) == 1  # the whole image is black


def test_documents_equal_the_commands(tmp_path):
    bm = ring(64)
    bm[5:9, 50:60] = True
    picture = tmp_path / "in.bmp"
    Image.fromarray(~bm).save(picture)  # a 1-bit image: True is white
    for fmt, write in (("svg", curvelle.to_svg), ("pdf", curvelle.to_pdf),
                       ("dxf", curvelle.to_dxf)):
        out = tmp_path / ("out." + fmt)
        subprocess.run([os.environ["CURVELLE"], "-o", str(out), str(picture)], check=True)
        assert write(curvelle.trace(bm), 64, 64) == out.read_bytes(), fmt
    # The file, decoded as the command decodes it, traces the same.
    assert curvelle.to_svg(curvelle.trace(str(picture)), 64, 64) == \
        (tmp_path / "out.svg").read_bytes()


@pytest.mark.parametrize("call, code", [
    (lambda: curvelle.trace(np.zeros((2, 2, 2), dtype=bool)), curvelle.Errc.INVALID_ARGUMENT),
    (lambda: curvelle.trace(np.zeros((4, 4), dtype=np.float32)), curvelle.Errc.INVALID_ARGUMENT),
    (lambda: curvelle.trace(ring(), turnpolicy=9), curvelle.Errc.INVALID_ARGUMENT),
    (lambda: curvelle.trace("/nonexistent/picture.png"), curvelle.Errc.INPUT_OUTPUT),
    (lambda: curvelle.to_svg([{"sign": "+", "area": 1, "tags": np.array([3]),
                               "points": np.zeros((1, 3, 2)), "children": []}], 4, 4),
     curvelle.Errc.INVALID_ARGUMENT),
    (lambda: curvelle.to_svg([{"sign": "+", "area": 1, "tags": np.array([2]),
                               "points": np.zeros((1, 3, 2)), "children": [0]}], 4, 4),
     curvelle.Errc.INVALID_ARGUMENT),
])
def test_bad_input_raises_with_its_code(call, code):
    with pytest.raises(curvelle.Error) as raised:
        call()
    assert raised.value.code == code


def test_an_undecodable_file_raises(tmp_path):
    junk = tmp_path / "junk.png"
    junk.write_bytes(b"not an image at all")
    with pytest.raises(curvelle.Error, match="unknown format"):
        curvelle.trace(str(junk))


def test_other_threads_run_while_tracing():
    # Fine noise: a trace long enough for the other thread to be seen.
    noise = np.random.default_rng(1).random((1500, 1500)) < 0.5
    window = {}

    def trace():
        window["start"] = time.monotonic()
        curvelle.trace(noise)
        window["end"] = time.monotonic()

    tracer = threading.Thread(target=trace)
    ticks = []
    tracer.start()
    while tracer.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    tracer.join()
    start, end = window["start"], window["end"]
    margin = (end - start) / 4
    assert end - start > 0.05, "the trace was too short to tell"
    assert any(start + margin < t < end - margin for t in ticks)
