"""The module traps, extracts and writes exactly what the tool does for the same page and settings."""
import numpy as np
import pytest

import inktrap
from conftest import run_tool

AUTO_CASES = [
    ("defaults", [], {}),
    (
        "pixel widths and ink rules",
        ["--trap-width", "3", "--second-width", "1px", "--ink", "Spot Varnish=normal", "--spot-rule",
         "PANTONE 185 C>Spot Varnish", "--extra-rule", "spots<process"],
        {"trap_width": 3, "second_width": "1px", "inks": ["Spot Varnish=normal"],
         "rules": ["PANTONE 185 C>Spot Varnish"], "extra_rules": ["spots<process"]},
    ),
    (
        "physical width rounded, bounds",
        ["--trap-width", "0.09mm", "--bounds", "20,10,300,200"],
        {"trap_width": "0.09mm", "bounds": (20, 10, 300, 200)},
    ),
    ("process trap off", ["--no-process-trap"], {"process_trap": False}),
    ("process level", ["--process-level", "60", "--trap-width", "2"], {"process_level": 60, "trap_width": 2}),
    # Densities 0.1 apart: the two spot inks spread both ways, the second in a call of its own.
    (
        "spot inks both ways",
        ["--ink", "Spot Varnish=normal", "--ink", "Spot Varnish=nd:0.95"],
        {"inks": ["Spot Varnish=normal", "Spot Varnish=nd:0.95"]},
    ),
    # A light equivalent turns the spot ink into the one that spreads.
    (
        "ink equivalent",
        ["--ink", "PANTONE 185 C=cmyk:0,10,10,0"],
        {"ink_equivalents": [None, None, None, None, (0, 0.1, 0.1, 0), None]},
    ),
    ("no-trap mask", ["--no-trap-mask", "MASK"], {"no_trap_mask": "MASK"}),
    ("image placement", ["--image-placement", "none"], {"image_placement": "none"}),
]


@pytest.mark.parametrize("name, flags, keywords", AUTO_CASES, ids=[case[0] for case in AUTO_CASES])
def test_auto_trap_equals_the_tool(sample, tmp_path, name, flags, keywords):
    flags = [sample.mask_file if flag == "MASK" else flag for flag in flags]
    keywords = {key: sample.mask if isinstance(value, str) and value == "MASK" else value
                for key, value in keywords.items()}
    tool_output = tmp_path / "tool.tif"
    assert run_tool("auto", sample.file, "-o", tool_output, "--quiet", *flags) == 0
    trapped = inktrap.auto_trap(sample.page, **keywords)
    expected = inktrap.read_separations(tool_output).planes
    assert np.array_equal(trapped, expected)
    assert not np.array_equal(trapped, sample.page.planes), "the page must get traps"
    if keywords:
        assert not np.array_equal(trapped, inktrap.auto_trap(sample.page)), "the settings must matter"


def test_auto_trap_in_bands_equals_the_tool_in_one_call(tmp_path):
    """A page tall enough for three bands of four margins (172 rows at 4 px with two spot inks) each."""
    page_file = tmp_path / "tall.tif"
    assert run_tool("sample", page_file, "--size", "300x2400", "--dpi", "1200", "--quiet") == 0
    page = inktrap.read_separations(page_file)
    tool_output = tmp_path / "tool.tif"
    assert run_tool("auto", page_file, "-o", tool_output, "--threads", "1", "--quiet") == 0
    expected = inktrap.read_separations(tool_output).planes
    for threads in (1, 6, None):
        assert np.array_equal(inktrap.auto_trap(page, threads=threads), expected), threads


def photo_page(file):
    """A photograph-like block of cyan and magenta in small noisy steps, with a sharp-edged patch of another
    colour inside, a light yellow tint beside it (which only the default process level spreads into
    black) and a black bar below both, at 600 dpi (0.25pt is 2 px)."""
    random = np.random.default_rng(7)
    planes = np.zeros((4, 128, 192), np.uint8)
    y, x = np.mgrid[0:96, 0:96]
    planes[0, 16:112, 16:112] = 60 + x + random.integers(0, 12, (96, 96))
    planes[1, 16:112, 16:112] = 150 - y + random.integers(0, 12, (96, 96))
    planes[0, 40:80, 40:80] -= 60
    planes[1, 40:80, 40:80] += 80
    planes[2, 16:112, 112:176] = 30
    planes[3, 112:120, 8:184] = 255
    page = inktrap.Separations(planes, ink_names=["Cyan", "Magenta", "Yellow", "Black"], resolution=600)
    inktrap.write_separations(file, page)
    return page


PHOTO_CASES = [
    ("found and left alone", [], {}),
    ("trapped inside", ["--no-image-detection"], {"image_detection": False}),
    ("choked", ["--image-placement", "choke"], {"image_placement": "choke"}),
]


@pytest.mark.parametrize("name, flags, keywords", PHOTO_CASES, ids=[case[0] for case in PHOTO_CASES])
def test_photographs_are_trapped_as_the_tool_traps_them(tmp_path, name, flags, keywords):
    file = tmp_path / "photo.tif"
    page = photo_page(file)
    tool_output = tmp_path / "tool.tif"
    assert run_tool("auto", file, "-o", tool_output, "--quiet", *flags) == 0
    trapped = inktrap.auto_trap(page, **keywords)
    assert np.array_equal(trapped, inktrap.read_separations(tool_output).planes)
    inside = (slice(None), slice(24, 104), slice(24, 104))
    assert np.array_equal(trapped[inside], page.planes[inside]) == keywords.get("image_detection", True)
    assert not np.array_equal(trapped, page.planes), "the flat art must get traps"


def test_written_file_equals_the_tools_byte_for_byte(sample, tmp_path):
    tool_output = tmp_path / "tool.tif"
    assert run_tool("auto", sample.file, "-o", tool_output, "--quiet") == 0
    page = inktrap.read_separations(sample.file)
    page.planes = inktrap.auto_trap(page)
    ours = tmp_path / "ours.tif"
    inktrap.write_separations(ours, page, trapped=True)
    assert ours.read_bytes() == tool_output.read_bytes()


def test_break_edges_equals_the_tools_edge_file(sample, tmp_path):
    x, y = sample.outline[0]
    tool_edges = tmp_path / "tool.edges"
    assert run_tool("edges", sample.file, "--mask", sample.mask_file, "--markers", sample.markers_file,
                    "--break-point", f"{x},{y + 5}", "--edges-out", tool_edges, "--quiet") == 0
    edges = inktrap.break_edges(sample.mask, planes=sample.page, markers=sample.markers,
                                break_point=(x, y + 5))
    assert len(edges) > 1, "the marks must cut the outline"
    ours = tmp_path / "ours.edges"
    inktrap.write_edges(ours, edges)
    assert ours.read_bytes() == tool_edges.read_bytes()


MANUAL_CASES = [
    ("selection", ["--markers", "MARKERS"], {"markers": "MARKERS"}),
    (
        "centred physical width, no hold-back, tags",
        ["--trap-width", "0.1mm", "--direction", "centred", "--no-holdback", "--normal-tag", "7"],
        {"trap_width": "0.1mm", "direction": "centred", "holdback": False, "normal_tag": 7},
    ),
    ("darker side by number, threshold", ["--direction", "0", "--ink-threshold", "60"],
     {"direction": 0, "ink_threshold": 60}),
]


@pytest.mark.parametrize("name, flags, keywords", MANUAL_CASES, ids=[case[0] for case in MANUAL_CASES])
def test_manual_trap_equals_the_tool(sample, tmp_path, name, flags, keywords):
    flags = [sample.markers_file if flag == "MARKERS" else flag for flag in flags]
    keywords = {key: sample.markers if value == "MARKERS" else value for key, value in keywords.items()}
    tool_output, tool_edges = tmp_path / "tool.tif", tmp_path / "tool.edges"
    assert run_tool("manual", sample.file, "--mask", sample.mask_file, "-o", tool_output, "--edges-out",
                    tool_edges, "--quiet", *flags) == 0
    trapped, edges = inktrap.manual_trap(sample.page, mask=sample.mask, **keywords)
    assert np.array_equal(trapped, inktrap.read_separations(tool_output).planes)
    assert not np.array_equal(trapped, sample.page.planes), "the page must get traps"
    ours = tmp_path / "ours.edges"
    inktrap.write_edges(ours, edges)
    assert ours.read_bytes() == tool_edges.read_bytes()


def test_traps_along_given_edges_and_untraps_them_as_the_tool(sample, tmp_path):
    cut = tmp_path / "cut.edges"
    assert run_tool("edges", sample.file, "--mask", sample.mask_file, "--markers", sample.markers_file,
                    "--edges-out", cut, "--quiet") == 0
    trapped_file, trapped_edges = tmp_path / "trapped.tif", tmp_path / "trapped.edges"
    assert run_tool("manual", sample.file, "--edges-in", cut, "--mask", sample.mask_file, "-o", trapped_file,
                    "--edges-out", trapped_edges, "--trap-width", "3", "--quiet") == 0
    untrapped_file = tmp_path / "untrapped.tif"
    assert run_tool("manual", trapped_file, "--untrap", "--original", sample.file, "--edges-in",
                    trapped_edges, "-o", untrapped_file, "--quiet") == 0

    trapped, edges = inktrap.manual_trap(sample.page, edges=inktrap.read_edges(cut), mask=sample.mask,
                                         trap_width=3)
    assert np.array_equal(trapped, inktrap.read_separations(trapped_file).planes)
    ours = tmp_path / "ours.edges"
    inktrap.write_edges(ours, edges)
    assert ours.read_bytes() == trapped_edges.read_bytes()
    assert max(edge.trap_width for edge in edges) == 3

    untrapped, _ = inktrap.manual_trap(trapped, edges=edges, untrap=True, original=sample.page.planes,
                                       resolution=sample.page.resolution)
    assert np.array_equal(untrapped, inktrap.read_separations(untrapped_file).planes)
    assert not np.array_equal(untrapped, trapped), "untrapping must restore pixels"


def test_a_rule_the_library_would_trap_nothing_by_is_refused_as_the_tool_refuses_it(sample, tmp_path):
    flags = ["--no-process-trap", "--spot-rule", "black>black"]
    assert run_tool("auto", sample.file, "-o", tmp_path / "out.tif", "--quiet", *flags) == 2
    with pytest.raises(ValueError, match='^auto_trap: rules: "black>black": Black is one process ink'):
        inktrap.auto_trap(sample.page, process_trap=False, rules=["black>black"])
