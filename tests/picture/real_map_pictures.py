#!/usr/bin/python3
"""The README's pictures of a real elevation model: the Jacksboro fault's DEM
that Debian's python-matplotlib-data ships (403 x 344 samples, 236 to 1076 m),
written as an ESRI ASCII grid and laid over a 256 x 256 grid (its samples are 74 m apart
across and 93 m down, so the land is near square: 29.8 x 31.9 km), whole and its
node 1025 (--svg-node 1025, columns and rows 64 to 128) zoomed. The picture test checks that doc/ holds what the
program writes today; to write them again:

    /usr/bin/python3 tests/picture/real_map_pictures.py build/terrain-quadtree doc

Needs numpy (Debian: python3-numpy).
"""
import os
import subprocess
import sys
import tempfile

# Where Debian's python-matplotlib-data puts the archive, by release.
ARCHIVES = ("/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz",
            "/usr/share/matplotlib/sample_data/jacksboro_fault_dem.npz")
MAP_NAME = "jacksboro_fault_dem.asc"  # the name the caption shows
SIZE = "256\n256\n"
PICTURES = (("jacksboro-256x256.svg", 0), ("jacksboro-256x256-node-1025.svg", 1025))


def archive():
    """The archive's path, or None when the package is missing."""
    return next((path for path in ARCHIVES if os.path.exists(path)), None)


def write_ascii_grid(path, heights):
    rows, cols = heights.shape
    lines = ["ncols %d" % cols, "nrows %d" % rows, "xllcorner 0", "yllcorner 0", "cellsize 1",
             "NODATA_value -9999"]
    lines += [" ".join("%d" % v for v in row) for row in heights]
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")


def write_pictures(program, folder):
    """Writes PICTURES into `folder` with `program`; returns their paths."""
    import numpy
    heights = numpy.load(archive())["elevation"]
    paths = []
    with tempfile.TemporaryDirectory() as work:
        write_ascii_grid(os.path.join(work, MAP_NAME), heights)
        for name, node in PICTURES:
            path = os.path.abspath(os.path.join(folder, name))
            done = subprocess.run([os.path.abspath(program), "--heightmap", MAP_NAME, "--svg", path,
                                   "--svg-node", str(node)], input=SIZE.encode(), cwd=work,
                                  capture_output=True, start_new_session=True, timeout=120)
            assert done.returncode == 0, done.stderr
            paths.append(path)
    return paths


if __name__ == "__main__":
    print("\n".join(write_pictures(sys.argv[1], sys.argv[2])))
