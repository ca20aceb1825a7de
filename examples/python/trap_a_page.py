# %% [markdown]
# # Trapping a separated page from Python
#
# A page of separated inks, trapped automatically by ink rules and then by hand along one object's
# outline, with the `inktrap` module. Run it as a script, or cell by cell (`# %%`) in an editor that
# knows the format:
#
#     python3 examples/python/trap_a_page.py [PAGE.tif] [OUTPUT_FOLDER]
#
# PAGE.tif defaults to `out/sample.tif`, which `scripts/setup.sh` writes with `inktrap sample`.
# The module comes from the build (`PYTHONPATH=build/release/python`) or an install prefix
# (`PYTHONPATH=PREFIX/lib/python3.N/dist-packages`).

# %%
import pathlib
import sys

import numpy as np

import inktrap

page_file = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "out/sample.tif")
output = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "out")
output.mkdir(parents=True, exist_ok=True)

# %% [markdown]
# ## The page
# Planes are ink amounts, 0 no ink and 255 full ink, shape (inks, height, width); the first four inks
# are cyan, magenta, yellow and black.

# %%
page = inktrap.read_separations(page_file)
print(page, "at", page.resolution, "pixels per inch")
for name, plane in zip(page.ink_names, page.planes):
    print(f"  {name:16} covers {np.count_nonzero(plane) / plane.size:6.1%} of the page")

# %% [markdown]
# ## Automatic trapping
# The default width is 0.25 pt at the page's resolution. Of every pair of inks that meet, the lighter
# (by neutral density) spreads into the darker; `inks` gives a spot ink's colour, as the tool's `--ink`
# does, and a rule names inks by their names. A varnish takes no part, and photographs found on the page
# are left untrapped inside.

# %%
trapped = inktrap.auto_trap(page, trap_width="0.25pt", inks=["PANTONE 185 C=cmyk:0,91,76,6"],
                            rules=["PANTONE 185 C<>process"])
changed = (trapped != page.planes).reshape(len(page.ink_names), -1).sum(axis=1)
for name, pixels in zip(page.ink_names, changed):
    print(f"  {name:16} {pixels:8d} pixels changed")

# %% [markdown]
# ## Trapping by hand along a selection
# The selection is any uint8 mask of the page's size; here, where the first spot ink lies. Its outline
# becomes edges, and each edge comes back with the trap laid along it.

# %%
selection = np.where(page.planes[4] > 128, 255, 0).astype(np.uint8)
edges = inktrap.break_edges(selection, planes=page)
print(len(edges), "edges along the selection")
by_hand, edges = inktrap.manual_trap(page, edges=edges, mask=selection, trap_width="0.1mm")
for edge in edges[:5]:
    print(" ", edge)

# %% [markdown]
# ## Writing the results
# The file keeps the page's ink names, resolution, profile and descriptive tags, and says it is trapped.

# %%
page.planes = trapped
inktrap.write_separations(output / "trapped-from-python.tif", page, trapped=True)
inktrap.write_edges(output / "selection.edges", edges)
print("wrote", output / "trapped-from-python.tif", "and", output / "selection.edges")
