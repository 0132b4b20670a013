#!/usr/bin/python3
"""The selected nodes of --selected, as an engine would take them: parsed with
Python's csv module and checked against the node table that the same run
saves with --nodes: the rows are the table's drawn nodes (quarters not 0),
each once, in id order, and agree with the table's row on every column the
two share; the stride is the node's patch stride, its width over the 4 cells
a patch has across.

Usage: selected_nodes_test.py PROGRAM SOURCE_DIR
"""
import csv
import os
import subprocess
import sys
import tempfile

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
HEADER = ["id", "level", "x0", "z0", "x1", "z1", "quarters", "stride", "lowest", "highest",
          "distance", "lod_range", "morph_start", "morph_end"]
# The columns the node table has too, and what the table calls them.
SHARED = ["id", "level", "x0", "z0", "x1", "z1", "quarters", "lowest", "highest", "distance",
          "lod_range", "morph_start", "morph_end"]
PATCH_CELLS = 4
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_csv(path, what):
    with open(path, newline="") as file:
        raw = file.read()
    check("\r" not in raw, f"{what}: a CR in {path}")
    check(raw.endswith("\n"), f"{what}: {path} does not end its last line")
    with open(path, newline="") as file:
        rows = list(csv.reader(file))
    return rows[0], [dict(zip(rows[0], row)) for row in rows[1:]], rows[1:]


def check_run(width, height, arguments, folder, drawn_at_least):
    what = f"{width} x {height} {' '.join(arguments)}"
    table, selected = os.path.join(folder, "nodes.csv"), os.path.join(folder, "selected.csv")
    result = subprocess.run([PROGRAM] + arguments + ["--nodes", table, "--selected", selected],
                            input=f"{width} {height}\n", capture_output=True, text=True,
                            start_new_session=True, timeout=120)
    check(result.returncode == 0, f"{what}: status {result.returncode}: {result.stderr}")
    if result.returncode != 0:
        return
    _, nodes, _ = read_csv(table, what)
    header, rows, cells = read_csv(selected, what)
    check(header == HEADER, f"{what}: header {header}")
    check(all(len(row) == len(HEADER) for row in cells), f"{what}: a row of another length")
    check(all("-0" not in row for row in cells), f"{what}: a row writes -0")
    drawn = [node for node in nodes if node["quarters"] != "0"]
    check(len(drawn) >= drawn_at_least, f"{what}: {len(drawn)} nodes drawn, the case needs more")
    ids = [int(row["id"]) for row in rows]
    check(ids == sorted(set(ids)), f"{what}: ids not in id order, or repeated: {ids}")
    check(ids == [int(node["id"]) for node in drawn],
          f"{what}: the selected nodes {ids} are not the table's drawn ones")
    for row in rows:
        node = nodes[int(row["id"])]
        for column in SHARED:
            # The same number written the same way: the text itself agrees.
            check(row[column] == node[column],
                  f"{what}: node {row['id']}'s {column} {row[column]}, the table's {node[column]}")
        check(1 <= int(row["quarters"]) <= 15, f"{what}: node {row['id']}'s quarters")
        width_cells = float(row["x1"]) - float(row["x0"])
        check(int(row["stride"]) * PATCH_CELLS == width_cells,
              f"{what}: node {row['id']}'s stride {row['stride']} for a width of {width_cells}")
    said = f"Selected {len(rows)} node"
    check(len(rows) == 0 or said in result.stdout, f"{what}: the report does not say '{said}'")


def main():
    maps = os.path.join(SOURCE, "tests", "fuzz", "heightmap_corpus")
    with tempfile.TemporaryDirectory() as folder:
        for width, height, arguments, drawn_at_least in (
                # A flat grid seen from a corner: three levels drawn, some in part.
                (64, 64, ["--camera", "3,20,3", "--look-at", "60,0,60", "--view-distance", "150"],
                 6),
                # A grid twice as wide as tall, over a map.
                (128, 64, ["--heightmap", os.path.join(maps, "ascii_grid", "hole.asc"),
                           "--camera", "-10,40,30"], 4),
                # Heights from a map, a camera low over it.
                (64, 64, ["--heightmap", os.path.join(maps, "png", "hole8.png"),
                          "--height-scale", "0.05", "--camera", "3,20,3", "--look-at", "60,0,60",
                          "--view-distance", "150"], 6),
                # One node drawn in one quarter.
                (16, 16, ["--camera", "15,3,6", "--look-at", "25,0,14", "--view-distance", "8"], 1),
                # A grid of one row has no cells: nothing is drawn, the header alone.
                (64, 0, ["--camera", "5,3,0"], 0),
                # Looking away from the grid: nothing drawn.
                (32, 32, ["--camera", "-10,5,-10", "--look-at", "-20,5,-20"], 0)):
            check_run(width, height, arguments, folder, drawn_at_least)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
