"""The Python module against the batch tool on the same libraries, against
gdspy where installed, and on damaged input. Run by scripts/test.sh after
CTest; TARVEX_BUILD names the build directory (default: build)."""

import glob
import os
import pathlib
import struct
import subprocess
import sys
import threading
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("TARVEX_BUILD", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))
tarvex = pytest.importorskip("tarvex", reason="the tarvex Python module was not built")
numpy = pytest.importorskip("numpy")
BATCH = BUILD / "tools" / "tarvex-batch"
TESTDATA = ROOT.parent / "shared" / "testdata"


class Gds:
    """A small GDSII writer: cells of boxes, texts and placements."""

    def __init__(self):
        self.data = bytearray()
        self.record(0x0002, struct.pack(">h", 600))
        self.record(0x0102, struct.pack(">12h", *([0] * 12)))
        self.record(0x0206, b"LIB\0")
        self.record(0x0305, real8(1e-3) + real8(1e-9))

    def record(self, kind, payload=b""):
        self.data += struct.pack(">HH", len(payload) + 4, kind) + payload

    def cell(self, name):
        self.record(0x0502, struct.pack(">12h", *([0] * 12)))
        self.record(0x0606, name_bytes(name))

    def end_cell(self):
        self.record(0x0700)

    def box(self, layer, x1, y1, x2, y2, datatype=0):
        self.record(0x0800)
        self.record(0x0D02, struct.pack(">h", layer))
        self.record(0x0E02, struct.pack(">h", datatype))
        points = [x1, y1, x2, y1, x2, y2, x1, y2, x1, y1]
        self.record(0x1003, struct.pack(">%di" % len(points), *points))
        self.record(0x1100)

    def text(self, layer, x, y, string):
        self.record(0x0C00)
        self.record(0x0D02, struct.pack(">h", layer))
        self.record(0x1602, struct.pack(">h", 0))
        self.record(0x1003, struct.pack(">2i", x, y))
        self.record(0x1906, name_bytes(string))
        self.record(0x1100)

    def sref(self, name, x, y):
        self.record(0x0A00)
        self.record(0x1206, name_bytes(name))
        self.record(0x1003, struct.pack(">2i", x, y))
        self.record(0x1100)

    def aref(self, name, x, y, columns, rows, dx, dy):
        self.record(0x0B00)
        self.record(0x1206, name_bytes(name))
        self.record(0x1302, struct.pack(">2h", columns, rows))
        self.record(0x1003, struct.pack(">6i", x, y, x + columns * dx, y, x, y + rows * dy))
        self.record(0x1100)

    def write(self, path):
        self.record(0x0400)
        pathlib.Path(path).write_bytes(bytes(self.data))
        return str(path)


def name_bytes(name):
    raw = name.encode()
    return raw + b"\0" if len(raw) % 2 else raw


def real8(value):
    """GDSII's excess-64 base-16 real."""
    exponent = 64
    while value >= 1:
        value /= 16
        exponent += 1
    while value < 1 / 16:
        value *= 16
        exponent -= 1
    return bytes([exponent]) + round(value * (1 << 56)).to_bytes(7, "big")


def chip(path, moved=0):
    """TOP: its own box and routing text; LEAF placed once and as a 3 x 2
    array. moved shifts one of TOP's boxes (a known difference)."""
    g = Gds()
    g.cell("LEAF")
    g.box(1, 0, 0, 400, 300)
    g.box(2, 100, 100, 200, 600)
    g.text(3, 50, 50, "pin")
    g.end_cell()
    g.cell("TOP")
    g.box(1, -1000, -1000, 3000, -800)
    g.box(2, 2500 + moved, 2500, 2600 + moved, 2900)
    g.text(3, 0, -900, "top")
    g.sref("LEAF", -600, 0)
    g.aref("LEAF", 0, 0, 3, 2, 500, 1000)
    g.end_cell()
    return g.write(path)


def batch(*arguments):
    run = subprocess.run([str(BATCH), *map(str, arguments)], capture_output=True, text=True)
    assert run.returncode in (0, 3), run.stderr
    return run.stdout


def stats(directory):
    """Per layer the area `tarvex-batch stats` gives, and the texts."""
    areas, texts = {}, None
    for line in batch("stats", directory).splitlines():
        words = line.split()
        if len(words) > 4 and words[1] == "polygons":
            layer, datatype = map(int, words[0].split("/"))
            areas[(layer, datatype)] = int(words[4])
        elif words and words[0] == "texts":
            texts = int(words[1])
    return areas, texts


def canonical(points):
    """A ring as a tuple of points starting at its least point."""
    ring = [tuple(map(int, p)) for p in points]
    start = ring.index(min(ring))
    return tuple(ring[start:] + ring[:start])


def poly_rings(path):
    rings, lines = [], pathlib.Path(path).read_text().split("\n") if os.path.exists(path) else []
    k = 0
    while k < len(lines) and lines[k].strip():
        n = int(lines[k])
        rings.append(canonical([tuple(map(int, lines[k + 1 + i].split())) for i in range(n)]))
        k += n + 1
    return sorted(rings)


def extracted(directory, tmp_path, layer, window):
    out = tmp_path / ("w%d_%d.poly" % layer)
    batch("extract", directory, out, "--flatten", "--dbu", "--layers", "%d/%d" % layer, "--area", *window)
    return poly_rings(out)


@pytest.fixture
def library(tmp_path):
    lib = tarvex.convert(chip(tmp_path / "chip.gds"))
    yield lib
    lib.close()


def test_library_cells_and_help(library):
    assert library.unit == pytest.approx(1e-9)
    assert library.layers == [(1, 0), (2, 0), (3, 0)]
    assert [c.name for c in library.top_cells] == ["TOP"]
    assert sorted(library.cells) == ["LEAF", "TOP"]
    top = library.cell("TOP")
    assert top.bbox == (-1000, -1000, 3000, 2900)
    assert top.children == {"LEAF": 7}
    assert library.cells["LEAF"].children == {}
    doc = tarvex.Cell.shapes.__doc__
    assert "database units" in doc and "tarvex.Error" in doc


@pytest.mark.parametrize(
    "window",
    [None, (-700, -100, 900, 1500), (150, 150, 1150, 350), (5000, 5000, 6000, 6000)],
    ids=["whole", "clipping", "inside-an-array", "empty"],
)
def test_shapes_equal_batch_extract(library, tmp_path, window):
    top = library.cell("TOP")
    area = window or top.bbox
    for layer in library.layers[:2]:
        rings = [p for l, d, p in top.shapes(layers=[layer], window=window)]
        assert sorted(map(canonical, rings)) == extracted(library.path, tmp_path, layer, area), (layer, window)
        assert_polygons_equal_shapes(top, layer, window, rings)


def assert_polygons_equal_shapes(cell, layer, window, rings):
    """Cell.polygons() holds the rings shapes() yields, in the same order."""
    points, starts = cell.polygons(layer, window=window)
    assert points.dtype == numpy.int32 and points.ndim == 2 and points.shape[1] == 2
    assert starts.dtype == numpy.int64 and starts[0] == 0 and starts[-1] == len(points)
    assert len(starts) == len(rings) + 1
    for k, ring in enumerate(rings):
        assert numpy.array_equal(points[starts[k] : starts[k + 1]], ring), (layer, window, k)


def test_depth_layers_and_arrays(library):
    top = library.cell("TOP")
    own = list(top.shapes(depth=0))
    assert [(l, d) for l, d, p in own] == [(1, 0), (2, 0)]
    assert own[0][2].dtype == numpy.int32 and own[0][2].shape == (4, 2)
    assert sum(1 for _ in top.shapes(layers=[(1, 0)])) == 1 + 7
    assert list(top.shapes(flatten=False)) and all(len(p) == 4 for _, _, p in top.shapes(flatten=False))
    # The array's last element, in TOP's coordinates.
    assert canonical([(1000, 1000), (1400, 1000), (1400, 1300), (1000, 1300)]) in {
        canonical(p) for _, _, p in top.shapes(layers=[(1, 0)])
    }


def test_areas_and_texts_equal_batch_stats(library):
    areas, texts = stats(library.path)
    top = library.cell("TOP")
    for layer in library.layers:
        assert top.region_area(layer) == areas.get(layer, 0), layer
    assert top.region_area((1, 0), window=(0, 0, 400, 150)) == 400 * 150
    found = top.texts()
    assert len(found) == texts == 8
    assert (3, 0, -550, 50, "pin") in found and (3, 0, 0, -900, "top") in found
    assert top.texts(window=(1000, 1000, 1100, 1100)) == [(3, 0, 1050, 1050, "pin")]
    assert top.texts(depth=0) == [(3, 0, 0, -900, "top")]


def test_render(library, tmp_path):
    top = library.cell("TOP")
    picture = top.render(size=(120, 80))
    assert picture.shape == (80, 120, 3) and picture.dtype == numpy.uint8
    assert len(numpy.unique(picture.reshape(-1, 3), axis=0)) > 2  # layers drawn, not a blank
    hidden = top.render(size=(120, 80), hide=[(1, 0), (2, 0)])
    assert not numpy.array_equal(picture, hidden)
    assert top.render(tmp_path / "top.png", size=(64, 64)) is None
    assert (tmp_path / "top.png").read_bytes()[:4] == b"\x89PNG"


def test_export_and_xor(library, tmp_path):
    for name in ("whole.oas", "whole.gds"):
        tarvex.export(library, str(tmp_path / name))
        result = tarvex.xor(library, str(tmp_path / name), threads=2)
        assert not result and result.layers[(1, 0)] == (0, 0)
    moved = chip(tmp_path / "moved.gds", moved=40)
    result = tarvex.xor(library, moved, out=str(tmp_path / "diff.oas"))
    assert result.differs and result.layers[(2, 0)] == (2, 2 * 40 * 400)
    expected = batch("xor", library.path, moved).splitlines()
    assert "2/0 polygons 2 area 32000" in expected
    assert (tmp_path / "diff.oas").stat().st_size > 0
    tarvex.export(library, str(tmp_path / "part.gds"), cell="TOP", window=(0, 0, 400, 300), flatten=True)
    with tarvex.open(str(tmp_path / "part.gds"), dst=str(tmp_path / "part.db")) as part:
        assert part.cell("TOP").region_area((1, 0)) == 400 * 300


def test_open_converts_once(tmp_path):
    source = chip(tmp_path / "once.gds")
    with tarvex.open(source) as first:
        assert first.path == str(tmp_path / "once.db")
    stamp = os.stat(tmp_path / "once.db" / "names").st_mtime_ns
    with tarvex.open(source) as second:
        assert second.cell("TOP").bbox == (-1000, -1000, 3000, 2900)
    assert os.stat(tmp_path / "once.db" / "names").st_mtime_ns == stamp


def test_errors(library, tmp_path):
    truncated = tmp_path / "truncated.gds"
    truncated.write_bytes(pathlib.Path(chip(tmp_path / "whole.gds")).read_bytes()[:150])
    cases = [
        (lambda: tarvex.open(str(tmp_path / "missing")), "GDSIN"),
        (lambda: tarvex.convert(str(truncated), str(tmp_path / "t.db")), "GDSIN"),
        (lambda: library.cell("NOPE"), "DB"),
        (lambda: tarvex.xor(library, str(tmp_path / "missing.gds")), "GDSIN"),
        (lambda: tarvex.convert(chip(tmp_path / "again.gds"), library.path), None),
    ]
    for call, module in cases:
        with pytest.raises(tarvex.Error) as caught:
            call()
        if module:
            assert caught.value.module == module, str(caught.value)
        assert str(caught.value).endswith(caught.value.message)
    with pytest.raises(ValueError):
        library.cell("TOP").shapes(window=(1, 2, 3))
    # Closing ends what still refers to the library: it raises from then on.
    shapes = library.cell("TOP").shapes()
    next(shapes)
    cell = library.cell("LEAF")
    library.close()
    library.close()
    for use in (lambda: next(shapes), lambda: cell.texts(), lambda: cell.polygons((1, 0)), lambda: library.layers):
        with pytest.raises(tarvex.Error, match="closed"):
            use()


DAMAGED = sorted(
    glob.glob(str(ROOT / "tests" / "regress" / "gds" / "*"))
    + glob.glob(str(ROOT / "tests" / "regress" / "oasis" / "*"))
    + glob.glob(str(TESTDATA / "bad" / "*.gds*"))
    + glob.glob(str(TESTDATA / "bad" / "*.oas"))
)


@pytest.mark.parametrize("path", DAMAGED, ids=[os.path.basename(p) for p in DAMAGED])
def test_damaged_files_raise_or_read(path, tmp_path):
    try:
        lib = tarvex.convert(path, str(tmp_path / "lib"))
    except tarvex.Error as error:
        assert error.module and error.message
        return
    with lib:
        for top in lib.top_cells:
            for _ in top.shapes():
                pass
            top.texts()


def test_gil_is_released_during_conversion(tmp_path):
    g = Gds()
    g.cell("TOP")
    head = struct.pack(">HH", 4, 0x0800) + struct.pack(">HHh", 6, 0x0D02, 1) + struct.pack(">HHh", 6, 0x0E02, 0)
    xy, end = struct.pack(">HH", 44, 0x1003), struct.pack(">HH", 4, 0x1100)
    g.data += b"".join(
        head + xy + struct.pack(">10i", x, y, x + 5, y, x + 5, y + 5, x, y + 5, x, y) + end
        for x, y in ((k % 500 * 10, k // 500 * 10) for k in range(300000))
    )
    g.end_cell()
    source = g.write(tmp_path / "big.gds")
    done, durations = threading.Event(), []

    def convert():
        for k in range(3):
            start = time.monotonic()
            tarvex.convert(source, str(tmp_path / ("big%d.db" % k))).close()
            durations.append(time.monotonic() - start)
        done.set()

    worker = threading.Thread(target=convert)
    worker.start()
    ticks, longest, last = 0, 0.0, time.monotonic()
    while not done.is_set():
        now = time.monotonic()
        longest, last = max(longest, now - last), now
        ticks += 1
    worker.join()
    # This thread kept running while each conversion did: none of its
    # pauses came near a conversion's time.
    assert ticks > 1000
    assert longest < min(durations) / 2, (longest, durations)


REAL = [
    "NangateOpenCellLibrary.gds",
    "gdspy_test.gds",
    "klayout_basic_instances.gds",
    "klayout_t10_ringo.gds",
    "sky130_fd_sc_hd__dfxtp_1.gds",
    "caravel_logo.gds.gz",
]


@pytest.mark.parametrize("name", REAL)
def test_real_files_against_batch(name, tmp_path):
    path = TESTDATA / "gds" / name
    if not path.exists():
        pytest.skip("../shared/testdata is not there")
    with tarvex.convert(str(path), str(tmp_path / "lib")) as lib:
        areas, _ = stats(lib.path)
        top = lib.top_cells[0]
        if len(lib.top_cells) == 1:
            for layer in lib.layers:
                assert top.region_area(layer) == areas.get(layer, 0), layer
        if top.bbox is None:
            return
        x1, y1, x2, y2 = top.bbox
        window = (x1, y1, (x1 + x2) // 2, (y1 + y2) // 2)
        for layer in lib.layers[:3]:
            rings = [p for _, _, p in top.shapes(layers=[layer], window=window)]
            assert sorted(map(canonical, rings)) == extracted(lib.path, tmp_path, layer, window), layer
            assert_polygons_equal_shapes(top, layer, window, rings)


def test_window_areas_against_gdspy(tmp_path):
    gdspy = pytest.importorskip("gdspy", reason="gdspy is not installed")
    path = TESTDATA / "gds" / "klayout_t10_ringo.gds"
    if not path.exists():
        pytest.skip("../shared/testdata is not there")
    gds = gdspy.GdsLibrary(infile=str(path))
    top = gds.top_level()[0]
    with tarvex.convert(str(path), str(tmp_path / "lib")) as lib:
        mine = lib.cell(top.name)
        x1, y1, x2, y2 = mine.bbox
        window = (x1, y1, (x1 + x2) // 2, y2)
        unit = lib.unit / gds.unit
        box = gdspy.Rectangle((window[0] * unit, window[1] * unit), (window[2] * unit, window[3] * unit))
        for (layer, datatype), polygons in top.get_polygons(by_spec=True).items():
            clipped = gdspy.boolean(gdspy.PolygonSet(polygons), box, "and")
            theirs = clipped.area() / unit / unit if clipped else 0
            assert mine.region_area((layer, datatype), window) == pytest.approx(theirs, abs=1), (layer, datatype)


def test_install_into_a_scratch_prefix(tmp_path):
    cache = (BUILD / "CMakeCache.txt").read_text()
    relative = [line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("TARVEX_PYTHON_DIR:")]
    assert relative, "the build has no Python install directory"
    run = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    where = tmp_path / relative[0]
    assert (where / "tarvex.pyi").exists()
    check = subprocess.run(
        [sys.executable, "-c", "import tarvex; print(tarvex.__file__)"],
        capture_output=True,
        text=True,
        env={**os.environ, "PYTHONPATH": str(where)},
        cwd=str(tmp_path),
    )
    assert check.returncode == 0, check.stderr
    assert check.stdout.strip().startswith(str(where))
