"""What the module's tests share: the built tool, a sample page it draws, and grey images as files."""
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest

import inktrap


def run_tool(*arguments):
    """Runs the inktrap tool that ctest names in INKTRAP_TOOL; returns its exit code."""
    tool = os.environ.get("INKTRAP_TOOL")
    if not tool:
        pytest.fail("INKTRAP_TOOL must name the inktrap tool")
    return subprocess.run([tool, *map(str, arguments)], capture_output=True, check=False).returncode


def write_grey_png(path, plane):
    """An 8-bit grey PNG of `plane`, the format the tool takes masks and markers in."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    height, width = plane.shape
    rows = b"".join(b"\0" + plane[y].tobytes() for y in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(rows)))
        file.write(chunk(b"IEND", b""))
    return path


class Sample:
    """The tool's sample artwork at 1200 dpi, so that the default 0.25pt is 4 px, with a selection of its
    spot disc (as a mask array and a PNG file) and break marks on the disc's outline."""

    def __init__(self, folder):
        self.folder = folder
        self.file = folder / "sample.tif"
        assert run_tool("sample", self.file, "--size", "480x360", "--dpi", "1200", "--quiet") == 0
        self.page = inktrap.read_separations(self.file)
        self.mask = np.where(self.page.planes[4] > 128, 255, 0).astype(np.uint8)
        self.mask_file = write_grey_png(folder / "mask.png", self.mask)
        # Two outline pixels of the disc: where a row through it enters and leaves the selection.
        rows, columns = np.nonzero(self.mask)
        row = int(np.median(rows))
        selected = columns[rows == row]
        self.outline = [(int(selected.min()), row), (int(selected.max()), row)]
        self.markers = np.zeros_like(self.mask)
        for x, y in self.outline:
            self.markers[y - 1 : y + 2, x - 1 : x + 2] = 255
        self.markers_file = write_grey_png(folder / "markers.png", self.markers)


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    return Sample(tmp_path_factory.mktemp("sample"))
