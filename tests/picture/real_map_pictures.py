#!/usr/bin/python3
"""The README's pictures of a real elevation model: the Jacksboro fault's DEM
that Debian's python-matplotlib-data ships (403 x 344 samples, 236 to 1076 m),
written as an ESRI ASCII grid at its own place (3 arc-seconds from 84.41 west and
36.45 north) and laid over a 256 x 256 grid (its samples are 75 m apart across and
92 m down, so the land is near square: 30.0 x 31.7 km), whole and its
node 1025 (--svg-node 1025, columns and rows 64 to 128) zoomed, and the whole with
the level of detail that a camera low over its south-west corner selects, the
heights scaled to about one grid cell in 117 m, as the land's own proportions
have them (--height-scale 0.0085). The picture test checks that doc/ holds what the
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
# Each picture's name and its options beside --heightmap and --svg.
PICTURES = (("jacksboro-256x256.svg", ["--svg-node", "0"]),
            ("jacksboro-256x256-node-1025.svg", ["--svg-node", "1025"]))
CAMERA_PICTURES = (("jacksboro-256x256-camera.svg",
                    ["--height-scale", "0.0085", "--camera", "16,14,240", "--look-at", "128,4,128"]),)


def archive():
    """The archive's path, or None when the package is missing."""
    return next((path for path in ARCHIVES if os.path.exists(path)), None)


def write_ascii_grid(path, heights, place):
    """The grid at the archive's place: its cells 3 arc-seconds across, its
    lower left corner the archive's west and south edges."""
    rows, cols = heights.shape
    lines = ["ncols %d" % cols, "nrows %d" % rows, "xllcorner %r" % place["xmin"],
             "yllcorner %r" % min(place["ymin"], place["ymax"]), "cellsize %r" % place["dx"],
             "NODATA_value -9999"]
    lines += [" ".join("%d" % v for v in row) for row in heights]
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")


def write_map(path):
    """The archive's map written at `path` as an ESRI ASCII grid at its own
    place; False, with nothing written, when the package is missing."""
    if archive() is None:
        return False
    import numpy
    data = numpy.load(archive())
    place = {key: float(data[key]) for key in ("xmin", "ymin", "ymax", "dx")}
    write_ascii_grid(path, data["elevation"], place)
    return True


def write_pictures(program, folder, pictures=PICTURES + CAMERA_PICTURES):
    """Writes `pictures` into `folder` with `program`; returns their paths."""
    paths = []
    with tempfile.TemporaryDirectory() as work:
        write_map(os.path.join(work, MAP_NAME))
        for name, options in pictures:
            path = os.path.abspath(os.path.join(folder, name))
            done = subprocess.run([os.path.abspath(program), "--heightmap", MAP_NAME, "--svg", path,
                                   *options], input=SIZE.encode(), cwd=work,
                                  capture_output=True, start_new_session=True, timeout=120)
            assert done.returncode == 0, done.stderr
            paths.append(path)
    return paths


if __name__ == "__main__":
    print("\n".join(write_pictures(sys.argv[1], sys.argv[2])))
