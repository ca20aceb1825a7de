"""Wrong input raises an exception whose message names the argument and the reason; nothing crashes."""
import numpy as np
import pytest

import inktrap


def planes(inks=5, height=40, width=50):
    return np.zeros((inks, height, width), np.uint8)


def strided():
    return planes()[:, :, ::2]


def overlapping_out(call):
    shared = np.zeros((6, 40, 50), np.uint8)
    return call(shared[:5], out=shared[1:])


# Each export and file function with planes it must refuse.
CALLS = {
    "auto_trap": lambda p, **kw: inktrap.auto_trap(p, trap_width=2, **kw),
    "manual_trap": lambda p, **kw: inktrap.manual_trap(p, mask=np.zeros((40, 50), np.uint8), **kw),
    "break_edges": lambda p, **kw: inktrap.break_edges(np.zeros((40, 50), np.uint8), planes=p, **kw),
    "write_separations": lambda p, **kw: inktrap.write_separations("/nonexistent/never.tif", p, **kw),
}

BAD_PLANES = [
    ("a list", lambda: planes().tolist(), TypeError,
     "planes: expected a numpy.ndarray of dtype uint8, got list"),
    ("float64", lambda: planes().astype(np.float64), TypeError, "planes: expected dtype uint8, got float64"),
    ("uint16", lambda: planes().astype(np.uint16), TypeError, "expected dtype uint8, got uint16"),
    ("one plane", lambda: planes()[0], ValueError, r"expected shape \(inks, height, width\), got \(40, 50\)"),
    ("three inks", lambda: planes(3), ValueError, "3 inks; from 4"),
    ("65 inks", lambda: planes(65), ValueError, "65 inks; from 4"),
    ("no rows", lambda: planes(5, 0, 50), ValueError, "the planes are empty"),
    ("every other column", strided, ValueError, "not C-contiguous"),
    ("transposed", lambda: planes().transpose(0, 2, 1), ValueError, "not C-contiguous"),
]


@pytest.mark.parametrize("call", CALLS, ids=list(CALLS))
@pytest.mark.parametrize("name, make, error, message", BAD_PLANES, ids=[case[0] for case in BAD_PLANES])
def test_bad_planes_are_refused_by_name(call, name, make, error, message):
    with pytest.raises(error, match=f"^{call}: .*{message}"):
        CALLS[call](make())


def read_only_like(p):
    out = np.zeros_like(p)
    out.setflags(write=False)
    return out


@pytest.mark.parametrize("call", ["auto_trap", "manual_trap"])
@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda p: np.zeros((5, 40, 51), np.uint8), ValueError,
         r"out: expected shape \(5, 40, 50\), got \(5, 40, 51\)"),
        (read_only_like, ValueError, "out: the array is read-only"),
        (lambda p: np.zeros(p.shape, np.int8), TypeError, "out: expected dtype uint8, got int8"),
    ],
    ids=["another shape", "read-only", "int8"],
)
def test_bad_out_arrays_are_refused(call, make, error, message):
    page = planes()
    with pytest.raises(error, match=f"^{call}: {message}"):
        CALLS[call](page, out=make(page))


@pytest.mark.parametrize("call", ["auto_trap", "manual_trap"])
def test_out_overlapping_the_planes_is_refused(call):
    with pytest.raises(ValueError, match=f"^{call}: out shares memory with the planes"):
        overlapping_out(CALLS[call])


AUTO_SETTINGS = [
    ({"trap_width": "3 furlongs"}, ValueError, r'trap_width: "3 furlongs" is not a width'),
    ({"trap_width": -1}, ValueError, r'trap_width: "-1" is not a width'),
    ({"trap_width": 300}, ValueError, "trap_width: .*is not a width from 0 to 255 pixels"),
    ({"trap_width": "0.25pt"}, ValueError, "trap_width: the width 0.25pt needs the image's resolution"),
    ({"trap_width": [2]}, TypeError, "trap_width: expected a number of pixels or a text with a unit"),
    ({"second_width": "1in", "resolution": 600}, ValueError, "second_width: .*from 0 to 255 pixels"),
    ({"rules": ["Gold>Cyan"]}, ValueError, r'rules: no ink named "Gold"'),
    ({"rules": ["cyan"]}, ValueError, r'rules: "cyan" is not a rule'),
    ({"extra_rules": ["7>process"]}, ValueError, "extra_rules: the image has no channel 7"),
    ({"rules": ["spots>process"] * 65}, ValueError, "rules: at most 64 rules"),
    ({"rules": ["4>cyan"]}, ValueError, r'rules: "4>cyan": channel 0 is one process ink'),
    ({"process_level": 101}, ValueError, "process_level: 101 is not a percentage from 0 to 100"),
    ({"inks": ["Gold"]}, ValueError, r'inks: "Gold" is not NAME=SETTING'),
    ({"inks": ["Gold=opaque"]}, ValueError, r'inks: no ink named "Gold"'),
    ({"inks": ["cyan=nd:1"]}, ValueError, r'inks: "cyan=nd:1": only spot inks take'),
    ({"ink_equivalents": [None] * 4}, ValueError, "ink_equivalents: 4 entries for 5 inks"),
    ({"ink_equivalents": [None] * 4 + [(0, 2, 0, 0)]}, ValueError,
     r"ink_equivalents\[4\]: 2 is not an amount from 0 to 1"),
    ({"ink_equivalents": [None] * 4 + ["red"]}, TypeError, r"ink_equivalents\[4\]: expected None or four"),
    ({"no_trap_mask": np.zeros((40, 51), np.uint8)}, ValueError, r"no_trap_mask: expected shape \(40, 50\)"),
    ({"image_placement": "inward"}, ValueError, 'image_placement: "inward" is not spread, choke'),
    ({"bounds": (0, 0, 0, 0)}, ValueError,
     r"bounds: \(0, 0, 0, 0\) is not a non-empty rectangle inside the 50 x 40"),
    ({"bounds": (0, 0, 51, 40)}, ValueError, "bounds: .* is not a non-empty rectangle"),
    ({"bounds": (0, 0, 5)}, ValueError, "bounds: expected 4 integers"),
    ({"bounds": (0, 0, 5, 2**40)}, ValueError, "bounds: 1099511627776 is out of range"),
    ({"ink_names": ["Cyan"]}, ValueError, "ink_names: 1 ink names for 5 inks"),
    ({"ink_names": "Cyan"}, TypeError, "ink_names: expected a list of ink names"),
    ({"resolution": -300}, ValueError, "resolution: -300 is not a resolution"),
    ({"resolution": (300,)}, ValueError, r"resolution: expected \(x, y\)"),
    ({"icc_profile": "sRGB"}, TypeError, "icc_profile: expected bytes"),
    ({"threads": 0}, ValueError, "threads: 0 is not a number of threads"),
    ({"threads": True}, TypeError, "threads: expected a number of threads or None"),
]


@pytest.mark.parametrize("keywords, error, message", AUTO_SETTINGS,
                         ids=[str(case[0])[:40] for case in AUTO_SETTINGS])
def test_auto_trap_refuses_what_the_tool_refuses(keywords, error, message):
    with pytest.raises(error, match=f"^auto_trap: {message}"):
        inktrap.auto_trap(planes(), **keywords)


def test_a_refused_setting_leaves_out_as_it_was():
    out = np.full((5, 40, 50), 7, np.uint8)
    with pytest.raises(ValueError, match='^auto_trap: rules: no ink named "Gold"'):
        inktrap.auto_trap(planes(), rules=["Gold>process"], out=out)
    assert (out == 7).all()


MASK = np.zeros((40, 50), np.uint8)
EDGE = inktrap.Edge(np.array([[5.0, 5.0], [20.0, 5.0]]))

MANUAL_ARGUMENTS = [
    ({}, "give the edges to trap"),
    ({"mask": MASK, "untrap": True, "edges": [EDGE]}, "untrap needs original"),
    ({"original": planes(), "edges": [EDGE]}, "original is used only with untrap"),
    ({"edges": [EDGE], "markers": MASK}, "markers and break_point cut the edges of the selection"),
    ({"mask": np.zeros((40, 51), np.uint8)}, r"mask: expected shape \(40, 50\)"),
    ({"mask": MASK, "markers": np.zeros((41, 50), np.uint8)}, r"markers: expected shape \(40, 50\)"),
    ({"mask": MASK, "direction": "sideways"}, 'direction: "sideways" is not a direction rule'),
    ({"mask": MASK, "direction": 6}, 'direction: "6" is not a direction rule'),
    ({"mask": MASK, "ink_threshold": 256}, "ink_threshold: 256 is not a difference from 0 to 255"),
    ({"mask": MASK, "holdback_width": "1pt"}, "holdback_width: the width 1pt needs the image's resolution"),
    ({"mask": MASK, "break_point": (0, 10)}, r"break_point: \(0, 10\) is not inside the 50 x 40 planes"),
    ({"edges": []}, "edges: the list is empty"),
    ({"untrap": True, "edges": [EDGE], "original": planes(5, 40, 49)},
     r"original: expected shape \(5, 40, 50\)"),
]


@pytest.mark.parametrize("keywords, message", MANUAL_ARGUMENTS,
                         ids=[str(sorted(case[0]))[:50] for case in MANUAL_ARGUMENTS])
def test_manual_trap_refuses_arguments_that_cannot_work(keywords, message):
    with pytest.raises(ValueError, match=f"^manual_trap: {message}"):
        inktrap.manual_trap(planes(), **keywords)


@pytest.mark.parametrize(
    "edges, error, message",
    [
        ("edges", TypeError, "edges: expected a list of Edge objects"),
        ([EDGE, "edge"], TypeError, r"edges\[1\]: expected an Edge or an \(n, 2\) array"),
        ([np.zeros((1, 2))], ValueError,
         r"edges\[0\]: expected points as an array of shape \(n, 2\), n >= 2"),
        ([np.array([[0.0, 0.0], [np.nan, 1.0]])], ValueError, r"edges\[0\]: points must be finite"),
    ],
    ids=["a text", "not an edge", "one point", "not a number"],
)
def test_edges_that_are_not_edges_are_refused(edges, error, message):
    with pytest.raises(error, match=f"^manual_trap: {message}"):
        inktrap.manual_trap(planes(), edges=edges)


def test_edge_needs_two_points():
    with pytest.raises(ValueError, match=r"^Edge: expected points as an array of shape \(n, 2\)"):
        inktrap.Edge([[1.0, 2.0]])


def test_a_selection_without_edges_is_a_trap_error():
    with pytest.raises(inktrap.TrapError, match="^manual_trap: mask: the selection has no edge"):
        inktrap.manual_trap(planes(), mask=MASK)
    with pytest.raises(inktrap.TrapError, match="^break_edges: mask: the selection has no edge"):
        inktrap.break_edges(MASK)


def test_file_errors_name_the_file(tmp_path):
    missing = tmp_path / "missing.tif"
    with pytest.raises(OSError, match=f"^{missing}: "):
        inktrap.read_separations(missing)
    with pytest.raises(OSError, match=f"^{missing}: "):
        inktrap.page_count(missing)
    page = tmp_path / "page.tif"
    inktrap.write_separations(page, planes())
    with pytest.raises(OSError, match=f"^{page}: has 1 pages; no page 2"):
        inktrap.read_separations(page, page=2)
    with pytest.raises(ValueError, match="^read_separations: page 0; pages count from 1"):
        inktrap.read_separations(page, page=0)
    with pytest.raises(OSError, match=f"^{page}: not an edge stream"):
        inktrap.read_edges(page)
    with pytest.raises(OSError, match="^/nonexistent/never.tif: "):
        inktrap.write_separations("/nonexistent/never.tif", planes())
    with pytest.raises(ValueError,
                       match='^write_separations: compression "jpeg" is not one of none, packbits'):
        inktrap.write_separations(page, planes(), compression="jpeg")
    assert inktrap.page_count(page) == 1, "a refused write leaves the file as it was"
