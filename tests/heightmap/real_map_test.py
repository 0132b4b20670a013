#!/usr/bin/python3
"""A real elevation model end to end: Debian's python-matplotlib-data ships
the Jacksboro fault's DEM as a NumPy archive; this test writes it as a 16-bit
greyscale PNG (plain and interlaced) and as an ESRI ASCII grid, runs the built
program over each, and checks that all give the same report, with the map's corners at the
grid's corners (first row north, at z = 0); then, over the ASCII grid, that
the seam warning's advice for cameras low over the land, followed, removes the
warning, and that the README's camera stands where it says over the land; and
as an ESRI grid in degrees at its own place, whose proportions on the ground
the notes and the scale of true proportions take. Exits 77 (skipped) when numpy
or the archive is missing.

Usage: real_map_test.py PROGRAM [ARCHIVE]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ARCHIVE = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"
SIZE = "128 64\n"  # width 128, height 64: 129 x 65 grid points


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


# Adam7's seven passes: first row, first column, row step, column step.
ADAM7 = ((0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2),
         (1, 0, 2, 1))


def png16(heights, interlaced=False):
    """A greyscale PNG of 16-bit samples, written with zlib alone; interlaced
    with Adam7 when asked."""
    rows, cols = heights.shape
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    raw = b"".join(b"\0" + b"".join(struct.pack(">H", int(v)) for v in row)
                   for top, left, down, across in passes
                   for row in heights[top::down, left::across] if len(row) > 0)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", cols, rows, 16, 0, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def ascii_grid(heights):
    rows, cols = heights.shape
    lines = ["ncols %d" % cols, "nrows %d" % rows, "xllcorner 0", "yllcorner 0",
             "cellsize 10", "NODATA_value -9999"]
    lines += [" ".join("%d" % v for v in row) for row in heights]
    return ("\n".join(lines) + "\n").encode()


def ascii_grid_in_degrees(heights, archive):
    """The grid at its own place: its cells 3 arc-seconds across, its lower
    left corner the archive's west and south edges."""
    rows, cols = heights.shape
    lines = ["ncols %d" % cols, "nrows %d" % rows, "xllcorner %r" % archive["xmin"],
             "yllcorner %r" % min(archive["ymin"], archive["ymax"]), "cellsize %r" % archive["dx"]]
    lines += [" ".join("%d" % v for v in row) for row in heights]
    return ("\n".join(lines) + "\n").encode()


def check_land_proportions(program, heights, archive, folder):
    """In degrees the land is 0.945:1 on the ground (a degree of longitude is
    0.80 of one of latitude at 36.59 north): 256 x 256 fits it best, stretched
    1.06 times, and true scale takes the mean of a cell's 117 m and 124 m."""
    import math
    path = os.path.join(folder, "jacksboro-degrees.asc")
    with open(path, "wb") as file:
        file.write(ascii_grid_in_degrees(heights, archive))
    done = subprocess.run([program, "--heightmap", path, "--height-scale", "true"],
                          input=b"256 256\n", capture_output=True, start_new_session=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    first = done.stdout.decode().split("\n", 1)[0]
    assert first.endswith("; samples 0.000833333 degrees apart, about 75 m along x and 92 m "
                          "along z at latitude 36.5896."), first
    err = done.stderr.decode()
    assert err.startswith("The map (0.95:1) is stretched 1.06 times along x on this 256 x 256 "
                          "grid; no height for width 256 fits it better.\n"), err
    cell = re.search(r"^Height scale (\S+): one unit of height is one grid cell, (\S+) m on the "
                     r"ground, the mean of a cell's (\S+) m along x and (\S+) m along z \(a cell "
                     r"is 1\.06 times longer along z\)\.$", err.split("\n")[1])
    assert cell, err
    scale, side, along_x, along_z = (float(group) for group in cell.groups())
    # WGS 84's metres of a degree by the surveyors' series, at the rows' middle.
    rows, cols = heights.shape
    phi = math.radians(min(archive["ymin"], archive["ymax"]) + rows * archive["dx"] / 2)
    of_longitude = 111412.84 * math.cos(phi) - 93.5 * math.cos(3 * phi) + 0.118 * math.cos(5 * phi)
    of_latitude = 111132.954 - 559.822 * math.cos(2 * phi) + 1.175 * math.cos(4 * phi)
    land_x = (cols - 1) * archive["dx"] * of_longitude
    land_z = (rows - 1) * archive["dy"] * of_latitude
    assert abs(land_x / (256 * along_x) - 1) < 1e-5 and abs(land_z / (256 * along_z) - 1) < 1e-5, (
        land_x, land_z, along_x, along_z)
    assert abs(land_x / land_z - 0.945) < 0.0005, land_x / land_z
    assert abs(side - (along_x + along_z) / 2) < 0.001 and abs(scale * side - 1) < 1e-5, err
    print("in degrees: %.0f m by %.0f m on the ground (%.3f:1)" % (land_x, land_z, land_x / land_z))


def run(program, path):
    done = subprocess.run([program, "--heightmap", path], input=SIZE.encode(),
                          capture_output=True, start_new_session=True, timeout=120)
    assert done.returncode == 0, (path, done.returncode, done.stderr)
    # The map's shape (1.17:1) is not the grid's, which a note says.
    note = (b"The map (1.17:1) is stretched 1.71 times along x on this 128 x 64 grid; "
            b"128 x 96 fits it best (1.33:1).\n")
    assert done.stderr == note, done.stderr
    return done.stdout.decode()


# Cameras over the map laid on 256 x 256 at the README's height scale: the
# README's own sees no seam; low over the middle, in a corner and beside,
# with cells of many pixels or a view distance just past a level's range,
# they do.
SEAM_SIZE = "256 256\n"
# The camera of the README's picture (tests/picture/real_map_pictures.py).
README_CAMERA = ["--camera", "16,14,240", "--look-at", "128,4,128"]
SEAM_CAMERAS = (["--camera", "128,12,128", "--look-at", "200,4,200", "--cell-pixels", "200"],
                ["--camera", "40,9,40", "--look-at", "250,4,250", "--cell-pixels", "60"],
                ["--camera", "-40,10,100", "--cell-pixels", "120"],
                ["--camera", "85,5.12,51", "--look-at", "256,0,256"])
ADVICE = re.compile(r"; (?:--cell-pixels ([^ ]+) or fewer with )?"
                    r"a view distance of ([^ ]+) or more avoids them\.\n")


def report_over(program, path, options):
    done = subprocess.run([program, "--heightmap", path, "--height-scale", "0.0085", *options],
                          input=SEAM_SIZE.encode(), capture_output=True,
                          start_new_session=True, timeout=120)
    assert done.returncode == 0, (options, done.returncode, done.stderr)
    return done.stdout.decode()


def check_seam_advice(program, path):
    """The README's camera sees no seam. Each other camera's seam warning
    names a view distance, and fewer cell pixels where its own seam whatever
    the view distance; run with them, the warning goes and the selection is
    still reported."""
    readme = report_over(program, path, README_CAMERA)
    assert "Warning:" not in readme, readme
    for camera in SEAM_CAMERAS:
        warned = report_over(program, path, camera)
        advice = ADVICE.search(warned)
        assert advice is not None, (camera, warned)
        cells = ["--cell-pixels", advice.group(1)] if advice.group(1) else []
        followed = report_over(program, path, camera + cells + ["--view-distance", advice.group(2)])
        assert "Warning:" not in followed, (camera, followed)
        assert "; view distance %s.\n" % advice.group(2) in followed, (camera, followed)
        print("%s: seam warned; with the advice%s and the view distance %s, none" % (
            " ".join(camera), " of %s cell pixels" % advice.group(1) if cells else "",
            advice.group(2)))


def check_readme_camera(program, path):
    """The README's camera picture stands its camera 14 over the grid's height
    0 and, as the README says, so far over the land at its column and row:
    the land there is what a camera straight above it looks at."""
    x, y, z = README_CAMERA[1].split(",")
    above = report_over(program, path, ["--camera", "%s,100,%s" % (x, z), "--look-at",
                                        "%s,0,%s" % (x, z)])
    land = re.search(r"Looking at the land at %s,([^,]+),%s: " % (x, z), above)
    assert land is not None, above
    said = "at %s,%s,%s: %s over the grid's height 0, %.2f over the land at column %s" % (
        x, y, z, y, float(y) - float(land.group(1)), x)
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme) as file:
        flat = " ".join(file.read().split())
    assert said in flat, "the README does not say: " + said
    print("the README's camera: " + said)


def main():
    program = sys.argv[1]
    archive = sys.argv[2] if len(sys.argv) > 2 else ARCHIVE
    try:
        import numpy
    except ImportError:
        skip("numpy (Debian: python3-numpy) is missing")
    if not os.path.exists(archive):
        skip(archive + " (Debian: python-matplotlib-data) is missing")
    data = numpy.load(archive)
    heights = numpy.rint(data["elevation"]).astype(numpy.int64)
    place = {key: float(data[key]) for key in ("xmin", "ymin", "ymax", "dx", "dy")}
    assert heights.min() >= 0 and heights.max() <= 65535, "a 16-bit PNG holds the heights"
    rows, cols = heights.shape
    with tempfile.TemporaryDirectory() as folder:
        outputs = []
        for name, content in (("jacksboro.png", png16(heights)),
                              ("jacksboro-interlaced.png", png16(heights, interlaced=True)),
                              ("jacksboro.asc", ascii_grid(heights))):
            path = os.path.join(folder, name)
            with open(path, "wb") as file:
                file.write(content)
            output = run(program, path)
            first, rest = output.split("\n", 1)
            # The ASCII grid says its cells are 10 m across.
            expected = "Heightmap %s: %d x %d samples, heights %g to %g (no void samples)%s." % (
                path, cols, rows, heights.min(), heights.max(),
                "; samples 10 m apart" if name.endswith(".asc") else "")
            assert first == expected, (first, expected)
            outputs.append(rest)
            if name.endswith(".asc"):
                check_seam_advice(program, path)
                check_readme_camera(program, path)
        check_land_proportions(program, heights, place, folder)
    assert outputs[0] == outputs[1] == outputs[2], "the PNGs and the ASCII grid give different reports"
    report = outputs[0]
    # The root's corners stand on the map's corners: north-west, north-east,
    # south-west, south-east.
    corners = "0,%g,0--------->128,%g,0\n0,%g,64--------->128,%g,64\n" % (
        heights[0, 0], heights[0, -1], heights[-1, 0], heights[-1, -1])
    assert "Roots Bounding Volume:\n" + corners in report, report
    lowest, highest = report.split("Heights from ", 1)[1].split("\n", 1)[0].split(" to ")
    assert heights.min() <= float(lowest) <= float(highest) <= heights.max(), (lowest, highest)
    print("%d x %d samples, heights %d to %d; the root's bounds %s to %s" % (
        cols, rows, heights.min(), heights.max(), lowest, highest))


if __name__ == "__main__":
    main()
