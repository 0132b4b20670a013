#!/usr/bin/python3
"""The node table of --nodes, as an engine would take it: parsed with Python's
csv module, every row checked against the tree worked out here from the grid's
size alone (ids depth first, each node's rectangle, parent and level), its
heights against its children's and the report's, and with --camera every
node's distance worked out again from its own row, its quarters against the
report's counts and its ranges against the ranges' rule.

Usage: node_table_test.py PROGRAM SOURCE_DIR
"""
import csv
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
HEADER = ["id", "parent", "level", "x0", "z0", "x1", "z1", "lowest", "highest"]
CAMERA_HEADER = ["distance", "quarters", "lod_range", "morph_start", "morph_end"]
LEAF_WIDTH = 4
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def stored(text):
    """A float column's value as the program stores it: the nearest 32-bit float
    to its shortest text, which names that float alone."""
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def tree_of(width, height):
    """(parent, level, x0, z0, x1, z1) of every node, in id order."""
    nodes = []

    def build(parent, level, x0, z0, x1, z1):
        nodes.append((parent, level, x0, z0, x1, z1))
        me = len(nodes) - 1
        if x1 - x0 == LEAF_WIDTH:
            return
        mx, mz = x0 + (x1 - x0) // 2, z0 + (z1 - z0) // 2
        for cx0, cz0, cx1, cz1 in ((x0, z0, mx, mz), (mx, z0, x1, mz), (x0, mz, mx, z1),
                                   (mx, mz, x1, z1)):
            build(me, level + 1, cx0, cz0, cx1, cz1)

    build(-1, 0, 0, 0, width, height)
    return nodes


def run(width, height, arguments, folder):
    table = os.path.join(folder, "nodes.csv")
    result = subprocess.run([PROGRAM] + arguments + ["--nodes", table],
                            input=f"{width} {height}\n", capture_output=True, text=True,
                            start_new_session=True, timeout=120)
    check(result.returncode == 0, f"{arguments}: status {result.returncode}: {result.stderr}")
    with open(table, newline="") as file:
        raw = file.read()
    check("\r" not in raw, f"{arguments}: a CR in the table")
    with open(table, newline="") as file:
        return list(csv.reader(file)), result.stdout


def check_table(width, height, arguments, folder):
    rows, report = run(width, height, arguments, folder)
    camera = "--camera" in arguments
    header = HEADER + (CAMERA_HEADER if camera else [])
    check(rows[0] == header, f"{arguments}: header {rows[0]}")
    nodes = tree_of(width, height)
    check(len(rows) == 1 + len(nodes), f"{arguments}: {len(rows) - 1} rows for {len(nodes)} nodes")
    children = {}
    for id_, (parent, level, x0, z0, x1, z1) in enumerate(nodes):
        row = rows[1 + id_]
        check(len(row) == len(header), f"{arguments}: row {id_} has {len(row)} cells")
        check([int(row[0]), int(row[1]), int(row[2])] == [id_, parent, level],
              f"{arguments}: row {id_} is {row[:3]}")
        check([float(v) for v in row[3:7]] == [x0, z0, x1, z1],
              f"{arguments}: row {id_}'s rectangle is {row[3:7]}, not {[x0, z0, x1, z1]}")
        check(float(row[7]) <= float(row[8]), f"{arguments}: row {id_}'s heights {row[7:9]}")
        check("-0" not in row, f"{arguments}: row {id_} writes -0")
        children.setdefault(parent, []).append(row)
    for parent, kids in children.items():
        if parent < 0:
            continue
        row = rows[1 + parent]
        check(float(row[7]) == min(float(k[7]) for k in kids) and
              float(row[8]) == max(float(k[8]) for k in kids),
              f"{arguments}: node {parent}'s heights are not its children's")
    # The report's root heights, written with 6 significant digits.
    said = re.search(r"Roots Bounding Volume:\n.*\n.*\n(Heights from (\S+) to (\S+)\n)?", report)
    if said and said.group(1):
        check(said.group(2) == f"{float(rows[1][7]):g}" and said.group(3) == f"{float(rows[1][8]):g}",
              f"{arguments}: the report's root heights {said.group(2, 3)} against {rows[1][7:9]}")
    if camera:
        check_camera(rows[1:], report, arguments)


def option(arguments, name, default):
    """The value given to `name` last, or `default`."""
    given = [arguments[i + 1] for i, a in enumerate(arguments[:-1]) if a == name]
    return given[-1] if given else default


def check_camera(rows, report, arguments):
    position = [float(v) for v in arguments[arguments.index("--camera") + 1].split(",")]
    deepest = max(int(row[2]) for row in rows)
    distance = float(rows[0][11])  # the root's range: the view distance
    fov = float(option(arguments, "--fov", "60"))
    viewport_height = int(option(arguments, "--viewport", "1920x1080").split("x")[1])
    cell_pixels = float(option(arguments, "--cell-pixels", "8"))
    # Where a cell of a level's stride spans the cell pixels on the screen.
    cell_range = viewport_height / (2 * math.tan(math.radians(fov) / 2)) / cell_pixels
    quarters = 0
    selected = 0
    for row in rows:
        low = (stored(row[3]), stored(row[7]), stored(row[4]))
        high = (stored(row[5]), stored(row[8]), stored(row[6]))
        gaps = [max(lo - p, 0.0, p - hi) for p, lo, hi in zip(position, low, high)]
        check(float(row[9]) == math.sqrt(gaps[0] * gaps[0] + gaps[1] * gaps[1] + gaps[2] * gaps[2]),
              f"{arguments}: node {row[0]}'s distance {row[9]}")
        mask = int(row[10])
        check(0 <= mask <= 15, f"{arguments}: node {row[0]}'s quarters {mask}")
        quarters += bin(mask).count("1")
        selected += mask != 0
        level = int(row[2])
        expected = distance if level == 0 else min(distance, 2 ** (deepest - level) * cell_range)
        check(math.isclose(float(row[11]), expected, rel_tol=1e-12),
              f"{arguments}: level {level}'s range {row[11]}, not {expected}")
        check(float(row[13]) == float(row[11]) and float(row[12]) < float(row[13]),
              f"{arguments}: node {row[0]}'s morph {row[12:14]}")
    said = re.search(r"Selected (\d+) nodes?: (\d+) quarters?", report)
    check(said is not None and (int(said.group(1)), int(said.group(2))) == (selected, quarters),
          f"{arguments}: the report says {said and said.group(0)}, the table {selected}, {quarters}")


def main():
    maps = os.path.join(SOURCE, "tests", "fuzz", "heightmap_corpus")
    with tempfile.TemporaryDirectory() as folder:
        for width, height, arguments in (
                (8, 8, []),
                (32, 16, []),
                (64, 0, ["--camera", "5,3,0"]),
                (16, 16, ["--camera", "15,3,6", "--look-at", "25,0,14", "--view-distance", "8"]),
                # Ranges from another screen: several levels over a small grid.
                (64, 64, ["--camera", "10,12,10", "--look-at", "40,0,40", "--fov", "45",
                          "--viewport", "800x600", "--cell-pixels", "90"]),
                (64, 64, ["--heightmap", os.path.join(maps, "png", "hole8.png")]),
                (64, 64, ["--heightmap", os.path.join(maps, "png", "hole8.png"),
                          "--height-scale", "0.05", "--camera", "3,20,3", "--look-at", "60,0,60",
                          "--view-distance", "150"]),
                (128, 64, ["--heightmap", os.path.join(maps, "ascii_grid", "hole.asc"),
                           "--camera", "-10,40,30"])):
            check_table(width, height, arguments, folder)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
