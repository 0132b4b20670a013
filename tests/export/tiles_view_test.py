#!/usr/bin/env python3
"""The tileset of --tiles as a globe viewer takes it: every tileset the built
program writes below passes the 3D Tiles validator, its subtrees and glTF
contents included, with no error and no warning; and CesiumJS (in headless
Chromium, nothing fetched from outside) loads a tileset over a ridged map
from a camera low over its north-west corner and draws, from the tiles it
loads, finer tiles near the camera than far from it, and finer tiles over
the ridges than over the plain at the same distance, with land at the centre
of the frame.

The ridged map: a 257 x 257 PGM whose samples east of its diagonal (column
above row) rise and fall in ridges 40 high, and west of it lie flat: points
mirrored in the diagonal lie as far from a camera on the diagonal.

The tileset's frame is 3D Tiles' own, z up: a grid point (column, height,
row) of the glTF y-up contents is (column, -row, height) there.

Usage: tiles_view_test.py PROGRAM [--render-to FOLDER]
With --render-to, CesiumJS's frame of the Jacksboro map's tileset (where
Debian's python-matplotlib-data has the map) is also written to
FOLDER/jacksboro-256x256-tiles.png. Exits with 77 (skipped) when Node.js or
Chromium is missing.
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "picture"))
import real_map_pictures  # noqa: E402
import tiles_check  # noqa: E402
from tiles_check import Camera  # noqa: E402

SKIPPED = 77
MAPS = os.path.join(HERE, "..", "fuzz", "heightmap_corpus")
SIDE = 256  # the ridged map's grid
JACKSBORO = "jacksboro-256x256-tiles.png"

# name, sizes typed, the map (a corpus file, "ridges" or None), options.
VALIDATED = (
    ("flat at 4 cells a tile", "32 32", None, ["--tile-cells", "4"]),
    ("a cone at 16", "64 64", "pgm/cone8.pgm", ["--height-scale", "0.1", "--tile-cells", "16"]),
    ("voids, fewer rows than columns", "64 32", "png/hole8.png", ["--height-scale", "0.05"]),
    ("metres", "32 32", "ascii_grid/hole.asc", ["--height-scale", "true", "--tile-cells", "8"]),
    ("one row", "32 0", None, []),
    ("the ridges at 16", "256 256", "ridges", ["--tile-cells", "16"]),
)


def write_ridges(path):
    """The ridged map: flat west of the diagonal, ridges 40 high east of it."""
    rows = []
    for r in range(SIDE + 1):
        rows.append(bytes(int(40 * abs(math.sin(c / 5.0)) * min(1.0, (c - r) / 8.0))
                          if c > r else 0 for c in range(SIDE + 1)))
    with open(path, "wb") as file:
        file.write(b"P5\n%d %d\n255\n" % (SIDE + 1, SIDE + 1) + b"".join(rows))


def write_tileset(program, folder, typed, heightmap, options):
    arguments = [program, "--no-wait", *options, "--tiles", folder]
    if heightmap is not None:
        arguments += ["--heightmap", heightmap]
    done = subprocess.run(arguments, input=typed + "\n", capture_output=True, text=True,
                          timeout=300, start_new_session=True)
    return done.returncode, done.stderr


def level_at(tiles, column, row, width):
    """The level of the drawn tile over grid point (column, row), or None."""
    found = [level for level, x, y in tiles
             if x * width / 2 ** level <= column < (x + 1) * width / 2 ** level and
             y * width / 2 ** level <= row < (y + 1) * width / 2 ** level]
    return max(found) if found else None


def main():
    if tiles_check.missing_tools():
        print("skipped: no", ", ".join(tiles_check.missing_tools()))
        return SKIPPED
    missing = tiles_check.missing_packages()
    if missing:
        print("missing", ", ".join(missing))
        return 1
    program = os.path.abspath(sys.argv[1])
    render_to = sys.argv[sys.argv.index("--render-to") + 1] if "--render-to" in sys.argv else None
    failures = []
    with tempfile.TemporaryDirectory() as work:
        ridges = os.path.join(work, "ridges.pgm")
        write_ridges(ridges)
        for name, typed, heightmap, options in VALIDATED:
            folder = os.path.join(work, "tiles-" + str(len(os.listdir(work))))
            status, err = write_tileset(program, folder, typed, ridges if heightmap == "ridges"
                                        else heightmap and os.path.join(MAPS, heightmap), options)
            if status != 0:
                failures.append(f"{name}: status {status}: {err}")
                continue
            issues = tiles_check.validate(folder)
            print(f"{name}: {len(issues.errors)} errors, {len(issues.warnings)} warnings, "
                  f"{len(issues.infos)} infos")
            if issues.errors or issues.warnings:
                failures.append(f"{name}: the validator says {issues.errors + issues.warnings}")

        # The viewer over the ridges, from low over the north-west corner
        # (column 0, row 0), looking along the diagonal.
        folder = os.path.join(work, "ridges-tiles")
        status, err = write_tileset(program, folder, f"{SIDE} {SIDE}", ridges,
                                    ["--tile-cells", "16"])
        if status != 0:
            failures.append(f"ridges: status {status}: {err}")
        else:
            camera = Camera((-6.0, 6.0, 30.0), (128.0, -128.0, 0.0), 60.0, 480, 270, 16.0)
            seen = tiles_check.view(folder, camera, os.path.join(work, "ridges.png"))
            print(f"ridges: {len(seen.tiles)} tiles drawn, levels "
                  f"{sorted({t[0] for t in seen.tiles})}")
            if seen.centre_is_background:
                failures.append("ridges: no land at the centre of the frame")
            # Along the diagonal's mirrored pairs at growing distances: finer
            # near than far on either side, and over the ridges at least as
            # fine as over the plain, finer somewhere.
            near, far = level_at(seen.tiles, 20, 8, SIDE), level_at(seen.tiles, 200, 120, SIDE)
            if near is None or far is None or not near > far:
                failures.append(f"ridges: level {near} drawn near the camera, {far} far from it")
            finer = 0
            for along in range(16, SIDE, 16):
                for off in (4, 12, 28):
                    if along + off >= SIDE:
                        continue
                    ridge = level_at(seen.tiles, along + off, along - off, SIDE)
                    plain = level_at(seen.tiles, along - off, along + off, SIDE)
                    if ridge is None or plain is None:
                        continue
                    if ridge < plain:
                        failures.append(f"ridges: level {ridge} over the ridges at "
                                        f"{along + off},{along - off}, {plain} over the plain")
                    finer += ridge > plain
            if finer == 0:
                failures.append("ridges: the ridges are drawn no finer than the plain anywhere")

        asc = os.path.join(work, "jacksboro.asc")
        if render_to and real_map_pictures.write_map(asc):
            folder = os.path.join(work, "jacksboro-tiles")
            status, err = write_tileset(program, folder, "256 256", asc,
                                        ["--height-scale", "0.0085", "--tile-cells", "16"])
            if status != 0:
                failures.append(f"Jacksboro: status {status}: {err}")
            else:
                camera = Camera((16.0, -240.0, 14.0), (128.0, -128.0, 4.0), 60.0, 960, 540, 4.0)
                seen = tiles_check.view(folder, camera, os.path.join(render_to, JACKSBORO))
                print(f"Jacksboro: {len(seen.tiles)} tiles drawn, levels "
                      f"{sorted({t[0] for t in seen.tiles})}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
