"""How calls treat their arrays, and calls from several threads at once."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import inktrap


def test_a_call_traps_a_copy_unless_given_out(sample):
    planes = sample.page.planes.copy()
    trapped = inktrap.auto_trap(planes, resolution=1200, ink_names=sample.page.ink_names)
    assert np.array_equal(planes, sample.page.planes), "the planes are left as they were"

    names = sample.page.ink_names
    out = np.full_like(planes, 7)
    assert inktrap.auto_trap(planes, resolution=1200, ink_names=names, out=out) is out
    assert np.array_equal(out, trapped)

    assert inktrap.auto_trap(planes, resolution=1200, ink_names=names, out=planes) is planes
    assert np.array_equal(planes, trapped), "out=planes traps in place"


def test_keywords_stand_in_for_what_the_page_says(sample):
    # The sample is 1200 dpi; at 300 the default 0.25pt is 1 px instead of 4.
    at_300 = inktrap.auto_trap(sample.page, resolution=300)
    # Ink names decide ink types: "Spot Varnish" takes no part in trapping.
    assert np.array_equal(at_300, inktrap.auto_trap(sample.page.planes, resolution=(300, 300),
                                                    ink_names=sample.page.ink_names))
    assert np.array_equal(at_300, inktrap.auto_trap(sample.page, trap_width=1))
    assert not np.array_equal(at_300, inktrap.auto_trap(sample.page))
    # Without a resolution the default is 2 px.
    unresolved = inktrap.Separations(sample.page.planes, ink_names=sample.page.ink_names)
    assert unresolved.resolution is None
    assert np.array_equal(inktrap.auto_trap(unresolved), inktrap.auto_trap(sample.page, trap_width=2))


def test_a_trap_width_below_one_pixel_traps_nothing(sample):
    assert np.array_equal(inktrap.auto_trap(sample.page, trap_width=0.9), sample.page.planes)


def test_edges_may_be_arrays_of_points(sample):
    outline = [edge.points for edge in inktrap.break_edges(sample.mask)]
    trapped, edges = inktrap.manual_trap(sample.page, edges=outline, trap_width=3)
    assert not np.array_equal(trapped, sample.page.planes)
    assert [edge.points.tolist() for edge in edges] == [points.tolist() for points in outline]
    assert any(edge.trap_mode != 0 for edge in edges)
    # Bounds are the pixels the points lie in.
    edge = inktrap.Edge(np.array([[3.5, 9.0], [10.25, 2.75]]))
    assert edge.bounds == (3, 2, 10, 9)


def test_separations_round_trip_through_a_file(sample, tmp_path):
    page = inktrap.Separations(sample.page.planes[:5], ink_names=sample.page.ink_names[:5],
                               resolution=(600, 300))
    file = tmp_path / "page.tif"
    inktrap.write_separations(file, page, compression="zstd")
    again = inktrap.read_separations(file)
    assert np.array_equal(again.planes, page.planes)
    assert again.ink_names == page.ink_names
    assert again.resolution == (600.0, 300.0)


def test_concurrent_calls_equal_serial_ones(sample):
    calls = [
        lambda: inktrap.auto_trap(sample.page),
        lambda: inktrap.auto_trap(sample.page, trap_width=2, rules=["spots>process"]),
        lambda: inktrap.auto_trap(sample.page, trap_width="0.5pt", process_trap=False),
        lambda: inktrap.manual_trap(sample.page, mask=sample.mask, markers=sample.markers)[0],
        lambda: inktrap.manual_trap(sample.page, mask=sample.mask, direction="centred")[0],
    ]
    serial = [call() for call in calls]
    for i, result in enumerate(serial):
        assert not np.array_equal(result, sample.page.planes), f"call {i} must trap something"
    with ThreadPoolExecutor(max_workers=len(calls)) as pool:
        futures = [pool.submit(call) for _ in range(4) for call in calls]
        concurrent = [future.result() for future in futures]
    for i, result in enumerate(concurrent):
        call, turn = i % len(calls), i // len(calls)
        assert np.array_equal(result, serial[call]), f"call {call}, round {turn}"


def test_concurrent_in_place_calls_keep_to_their_own_arrays(sample):
    expected = inktrap.auto_trap(sample.page)
    arrays = [sample.page.planes.copy() for _ in range(6)]
    with ThreadPoolExecutor(max_workers=6) as pool:
        list(pool.map(lambda planes: inktrap.auto_trap(planes, resolution=1200,
                                                       ink_names=sample.page.ink_names, out=planes), arrays))
    for planes in arrays:
        assert np.array_equal(planes, expected)
