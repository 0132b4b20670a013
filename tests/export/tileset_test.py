#!/usr/bin/python3
"""The tileset of --tiles, read back as a viewer would take it, by a reader of
this test's own (struct and json): tileset.json, every subtree file and every
tile's .glb of small tilesets, checked against rules worked out here from the
grid the test made:

- tileset.json: asset 1.1 and the program's generator, the schema's tile
  class (TILE_GEOMETRIC_ERROR, TILE_BOUNDING_BOX), implicit QUADTREE tiling
  with L + 1 levels, L the level whose nodes are N cells wide, the root's box
  and error as its metadata says, the tileset's error at least the root's;
- each subtree: "subt", version 1, its lengths, 8-byte padding, 8-byte
  aligned views, tile and content availability constant 1 where every level
  of it exists (else a bitstream of the levels that do), its children's 1
  above the last subtree level and 0 at it, a property table row per tile;
- each tile: its node's grid points at stride (node width) / N, the grid's
  heights (from the finest tiles where the test cannot know the grid: a map
  with voids), counter-clockwise from above, unit normals, texture
  coordinates column / width and row / height; skirts along its four edges
  exactly twice its parent's error deep (the root's own), none where that is
  0, each skirt vertex with its edge vertex's normal, facing outwards;
- each error against the test's own brute force (every grid point of the
  tile, located in the tile's own triangles), the largest of its own and its
  children's, 0 at the deepest level, so never below a child's; each box is
  the tile's rectangle in x and y and contains its content;
- the node table's geometric_error column against the tiles' errors;
- a grid of one row: no content at all, a valid tileset of boxes and errors 0;
- metres with --height-scale true: the glTF's uniform scale a cell's side,
  boxes and errors scaled alike.

Where node_modules/ holds the glTF-Validator, a few tiles of each tileset go
through it too: 0 errors and 0 warnings.

Usage: tileset_test.py PROGRAM
"""
import csv
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import gltf_check  # noqa: E402

PROGRAM = sys.argv[1]
CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fuzz",
                      "heightmap_corpus")
VALIDATE = not gltf_check.missing_tools() and not gltf_check.missing_packages()
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


# --- The readers -----------------------------------------------------------

def read_glb(path, what):
    """The glTF's JSON and its accessors' values, by accessor index."""
    with open(path, "rb") as file:
        data = file.read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    check(magic == 0x46546C67 and version == 2 and length == len(data), f"{what}: header")
    json_length, json_type = struct.unpack_from("<II", data, 12)
    check(json_type == 0x4E4F534A and json_length % 4 == 0, f"{what}: JSON chunk")
    gltf = json.loads(data[20:20 + json_length].decode("utf-8"))
    at = 20 + json_length
    bin_length, bin_type = struct.unpack_from("<II", data, at)
    check(bin_type == 0x004E4942 and at + 8 + bin_length == len(data), f"{what}: BIN chunk")
    binary = data[at + 8:]
    values = []
    for accessor in gltf["accessors"]:
        view = gltf["bufferViews"][accessor["bufferView"]]
        code = {5123: "H", 5125: "I", 5126: "f"}[accessor["componentType"]]
        count = accessor["count"] * {"SCALAR": 1, "VEC2": 2, "VEC3": 3}[accessor["type"]]
        values.append(struct.unpack_from("<%d%s" % (count, code), binary, view["byteOffset"]))
    return gltf, values


def read_subtree(path, what):
    """The subtree's JSON and its binary chunk, checking the header and padding."""
    with open(path, "rb") as file:
        data = file.read()
    check(data[:4] == b"subt", f"{what}: magic {data[:4]}")
    version, json_length, bin_length = struct.unpack_from("<IQQ", data, 4)
    check(version == 1, f"{what}: version {version}")
    check(json_length % 8 == 0 and bin_length % 8 == 0, f"{what}: lengths not on 8 bytes")
    check(24 + json_length + bin_length == len(data), f"{what}: lengths against the file")
    subtree = json.loads(data[24:24 + json_length].decode("utf-8"))
    binary = data[24 + json_length:]
    for view in subtree["bufferViews"]:
        check(view["byteOffset"] % 8 == 0, f"{what}: a view at {view['byteOffset']}")
    check(subtree["buffers"] == [{"byteLength": bin_length}], f"{what}: buffers")
    return subtree, binary


def view_bytes(subtree, binary, index):
    view = subtree["bufferViews"][index]
    return binary[view["byteOffset"]:view["byteOffset"] + view["byteLength"]]


def morton_tiles(level_count):
    """(local level, x, y) of a subtree's tiles in their order: by level, Morton in each."""
    order = []
    for k in range(level_count):
        for m in range(4 ** k):
            x = sum(((m >> (2 * b)) & 1) << b for b in range(k))
            y = sum(((m >> (2 * b + 1)) & 1) << b for b in range(k))
            order.append((k, x, y))
    return order


def read_tileset(folder, what):
    """tileset.json, and every tile's metadata from the subtrees: {(level, x, y): (error, box)}."""
    with open(os.path.join(folder, "tileset.json")) as file:
        tileset = json.load(file)
    implicit = tileset["root"]["implicitTiling"]
    levels, per_subtree = implicit["availableLevels"], implicit["subtreeLevels"]
    has_content = "content" in tileset["root"]
    metadata = {}
    for level in range(0, levels, per_subtree):
        for x in range(2 ** level):
            for y in range(2 ** level):
                name = f"{what} subtree {level}/{x}/{y}"
                subtree, binary = read_subtree(
                    os.path.join(folder, "subtrees", str(level), str(x), f"{y}.subtree"), name)
                present = min(per_subtree, levels - level)
                count = sum(4 ** k for k in range(present))
                if present == per_subtree:
                    expected = {"constant": 1}
                else:
                    expected = {"bitstream": 2, "availableCount": count}
                    bits = view_bytes(subtree, binary, 2)
                    check(len(bits) == (sum(4 ** k for k in range(per_subtree)) + 7) // 8 and
                          all((bits[i // 8] >> (i % 8) & 1) == (i < count)
                              for i in range(8 * len(bits))), f"{name}: bitstream")
                check(subtree["tileAvailability"] == expected, f"{name}: tiles available")
                check(subtree.get("contentAvailability") == ([expected] if has_content else None),
                      f"{name}: content available {subtree.get('contentAvailability')}")
                children = 1 if level + per_subtree < levels else 0
                check(subtree["childSubtreeAvailability"] == {"constant": children},
                      f"{name}: children {subtree['childSubtreeAvailability']}")
                table = subtree["propertyTables"][subtree["tileMetadata"]]
                check(table["class"] == "tile" and table["count"] == count, f"{name}: table")
                errors = struct.unpack(
                    "<%dd" % count,
                    view_bytes(subtree, binary, table["properties"]["geometricError"]["values"]))
                boxes = struct.unpack(
                    "<%dd" % (12 * count),
                    view_bytes(subtree, binary, table["properties"]["boundingBox"]["values"]))
                for row, (k, lx, ly) in enumerate(morton_tiles(present)):
                    key = (level + k, x * 2 ** k + lx, y * 2 ** k + ly)
                    metadata[key] = (errors[row], boxes[12 * row:12 * row + 12])
    return tileset, metadata


# --- The rules, worked out here -------------------------------------------

def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def surface_height(triangles, x, z):
    """The height over (x, z) of the first of `triangles` (three (x, y, z) each) that has it."""
    for a, b, c in triangles:
        d = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2])
        u = ((x - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (z - a[2])) / d
        v = ((b[0] - a[0]) * (z - a[2]) - (x - a[0]) * (b[2] - a[2])) / d
        if u >= -1e-12 and v >= -1e-12 and u + v <= 1 + 1e-12:
            return a[1] + u * (b[1] - a[1]) + v * (c[1] - a[1])
    return None


def check_tileset(folder, what, grid, width, height, cells, scale=1.0, node_table=None):
    """Every rule over the tileset in `folder`; `grid` the heights by [row][column], or None
    where the test cannot know them (then the finest tiles' own are taken)."""
    tileset, metadata = read_tileset(folder, what)
    check(tileset["asset"]["version"] == "1.1" and
          tileset["asset"]["generator"].startswith("terrain-quadtree "), f"{what}: asset")
    properties = tileset["schema"]["classes"]["tile"]["properties"]
    check(properties["geometricError"] == {"type": "SCALAR", "componentType": "FLOAT64",
                                           "semantic": "TILE_GEOMETRIC_ERROR"}, f"{what}: error")
    check(properties["boundingBox"] == {"type": "SCALAR", "componentType": "FLOAT64",
                                        "array": True, "count": 12,
                                        "semantic": "TILE_BOUNDING_BOX"}, f"{what}: box class")
    root = tileset["root"]
    implicit = root["implicitTiling"]
    deepest = round(math.log2(width // cells))
    check(implicit["subdivisionScheme"] == "QUADTREE" and
          implicit["availableLevels"] == deepest + 1, f"{what}: implicit tiling {implicit}")
    check(root["refine"] == "REPLACE", f"{what}: refine")
    check(root["geometricError"] == metadata[(0, 0, 0)][0] and
          list(root["boundingVolume"]["box"]) == list(metadata[(0, 0, 0)][1]),
          f"{what}: the root's error and box against its metadata")
    check(tileset["geometricError"] >= root["geometricError"], f"{what}: tileset's error")
    if height == 0:
        check("content" not in root, f"{what}: content over one row")
        check(not os.path.exists(os.path.join(folder, "content")), f"{what}: a content folder")
        check(all(error == 0 for error, _ in metadata.values()), f"{what}: errors over one row")
        return metadata
    check(root["content"] == {"uri": "content/{level}/{x}/{y}.glb"}, f"{what}: content uri")
    # The finest tiles first: they give the grid where the test does not know it.
    tiles = {}
    for level in range(deepest, -1, -1):
        for x in range(2 ** level):
            for y in range(2 ** level):
                path = os.path.join(folder, "content", str(level), str(x), f"{y}.glb")
                tiles[(level, x, y)] = read_glb(path, f"{what} tile {level}/{x}/{y}")
    if grid is None:
        grid = [[None] * (width + 1) for _ in range(height + 1)]
        for (level, x, y), (gltf, values) in tiles.items():
            if level == deepest:
                positions = values[0]
                for i in range(0, len(positions), 3):
                    c, r = round(positions[i]), round(positions[i + 2])
                    if grid[r][c] is None:
                        grid[r][c] = positions[i + 1]
    expected_error = {}
    for level in range(deepest, -1, -1):
        tile_w, tile_h = width >> level, height >> level
        s = tile_w // cells
        down = tile_h // s
        for x in range(2 ** level):
            for y in range(2 ** level):
                name = f"{what} tile {level}/{x}/{y}"
                gltf, values = tiles[(level, x, y)]
                if level == 0:
                    parent_error = metadata[(0, 0, 0)][0]
                else:
                    parent_error = metadata[(level - 1, x // 2, y // 2)][0]
                check(gltf["nodes"][0].get("scale", [1, 1, 1]) == [scale] * 3,
                      f"{name}: node {gltf['nodes'][0]}")
                primitive = gltf["meshes"][0]["primitives"]
                check(len(gltf["meshes"]) == 1 and len(primitive) == 1, f"{name}: one primitive")
                attributes = primitive[0]["attributes"]
                positions = values[attributes["POSITION"]]
                normals = values[attributes["NORMAL"]]
                uvs = values[attributes["TEXCOORD_0"]]
                indices = values[primitive[0]["indices"]]
                c0, r0 = x * tile_w, y * tile_h
                surface = (cells + 1) * (down + 1)
                point = lambda v: tuple(positions[3 * v:3 * v + 3])
                # The surface: the grid's points at the stride, row by row.
                for j in range(down + 1):
                    for i in range(cells + 1):
                        v = j * (cells + 1) + i
                        c, r = c0 + i * s, r0 + j * s
                        if not check(point(v) == (c, f32(grid[r][c]), r),
                                     f"{name}: vertex {v} {point(v)} not {(c, grid[r][c], r)}"):
                            break
                        check(abs(uvs[2 * v] - f32(c / width)) <= 1e-7 and
                              abs(uvs[2 * v + 1] - f32(r / height)) <= 1e-7, f"{name}: uv {v}")
                # Skirts: the edge vertices again, twice the parent's error lower.
                depth = 2 * parent_error / scale
                edge_count = 2 * (cells + 1) + 2 * (down + 1)
                count = len(positions) // 3
                check(count == surface + (edge_count if depth > 0 else 0),
                      f"{name}: {count} vertices, skirt {depth}")
                edges = [(c0 + i * s, r0) for i in range(cells + 1)] + \
                        [(c0 + tile_w, r0 + j * s) for j in range(down + 1)] + \
                        [(c0 + i * s, r0 + tile_h) for i in range(cells + 1)] + \
                        [(c0, r0 + j * s) for j in range(down + 1)]
                top = {(round(point(v)[0]), round(point(v)[2])): v for v in range(surface)}
                below = sorted((round(point(v)[0]), round(point(v)[2])) for v in range(surface, count))
                if depth > 0:
                    check(below == sorted(edges), f"{name}: skirt vertices not the edges'")
                for v in range(surface, count):
                    t = top[(round(point(v)[0]), round(point(v)[2]))]
                    check(point(v)[1] == f32(point(t)[1] - depth),
                          f"{name}: skirt vertex {v} at {point(v)[1]}, edge at {point(t)[1]}")
                    check(normals[3 * v:3 * v + 3] == normals[3 * t:3 * t + 3] and
                          uvs[2 * v:2 * v + 2] == uvs[2 * t:2 * t + 2], f"{name}: skirt {v}")
                for v in range(count):
                    n = normals[3 * v:3 * v + 3]
                    check(abs(math.sqrt(sum(a * a for a in n)) - 1) < 1e-6, f"{name}: normal {v}")
                # Surface triangles counter-clockwise from above; skirts' facing out.
                triangles = []
                centre = (c0 + tile_w / 2, r0 + tile_h / 2)
                for t in range(0, len(indices), 3):
                    a, b, c = (point(v) for v in indices[t:t + 3])
                    normal = cross(sub(b, a), sub(c, a))
                    if all(v < surface for v in indices[t:t + 3]):
                        check(normal[1] > 0, f"{name}: triangle {t // 3} not counter-clockwise")
                        triangles.append((a, b, c))
                    else:
                        middle = ((a[0] + b[0] + c[0]) / 3, (a[2] + b[2] + c[2]) / 3)
                        out = normal[0] * (middle[0] - centre[0]) + \
                            normal[2] * (middle[1] - centre[1])
                        check(out > 0 and normal[1] == 0, f"{name}: skirt triangle {t // 3} faces in")
                check(len(triangles) == 2 * cells * down, f"{name}: {len(triangles)} triangles")
                # The error: the test's own brute force over the tile's grid points.
                buckets = {}
                for triangle in triangles:
                    key = (min(p[0] for p in triangle) // s, min(p[2] for p in triangle) // s)
                    buckets.setdefault(key, []).append(triangle)
                own = 0.0
                for r in range(r0, r0 + tile_h + 1):
                    for c in range(c0, c0 + tile_w + 1):
                        near = [t for dc in (0, -1) for dr in (0, -1)
                                for t in buckets.get((c // s + dc, r // s + dr), [])]
                        m = surface_height(near, c, r)
                        if not check(m is not None, f"{name}: ({c}, {r}) under no triangle"):
                            continue
                        own = max(own, abs(grid[r][c] - m))
                children = [expected_error[(level + 1, 2 * x + i, 2 * y + j)]
                            for i in (0, 1) for j in (0, 1)] if level < deepest else []
                expected_error[(level, x, y)] = max([own] + children)
                error, box = metadata[(level, x, y)]
                check(abs(error / scale - expected_error[(level, x, y)]) <= 1e-9 * (1 + error),
                      f"{name}: error {error}, the brute force's {expected_error[(level, x, y)]}")
                if level == deepest:
                    check(error == 0, f"{name}: a deepest tile's error {error}")
                for child in children:
                    check(error / scale >= child - 1e-12, f"{name}: error below a child's")
                # The box: the tile's rectangle (tiles' frame: x, -row, height), its content in it.
                cx, cy, cz = box[0:3]
                check(list(box[3:9]) == [tile_w / 2 * scale, 0, 0, 0, -tile_h / 2 * scale, 0] and
                      box[9] == 0 and box[10] == 0 and box[11] <= 0,
                      f"{name}: half-axes {box[3:]}")
                check(cx == (c0 + tile_w / 2) * scale and cy == -(r0 + tile_h / 2) * scale,
                      f"{name}: centre {box[0:3]}")
                low, high = cz + box[11], cz - box[11]
                heights = [positions[3 * v + 1] * scale for v in range(count)]
                check(min(heights) >= low - 1e-9 * (1 + abs(low)) and
                      max(heights) <= high + 1e-9 * (1 + abs(high)),
                      f"{name}: content {min(heights)}..{max(heights)} outside {low}..{high}")
                if VALIDATE and x == 0 and y == 0:
                    issues = gltf_check.validate(
                        os.path.join(folder, "content", str(level), str(x), f"{y}.glb"))
                    check(issues["numErrors"] == 0 and issues["numWarnings"] == 0,
                          f"{name}: the glTF-Validator says {issues['messages'][:3]}")
    if node_table is not None:
        check_node_table(node_table, metadata, deepest, width, height, what)
    return metadata


def check_node_table(path, metadata, deepest, width, height, what):
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    check(list(rows[0].keys())[-1] == "geometric_error", f"{what}: the table's last column")
    for row in rows:
        level = int(row["level"])
        if level > deepest:
            check(row["geometric_error"] == "", f"{what}: node {row['id']} deeper, with an error")
            continue
        x = int(float(row["x0"])) // (width >> level)
        y = int(float(row["z0"])) // (height >> level) if height > 0 else 0
        check(float(row["geometric_error"]) == metadata[(level, x, y)][0],
              f"{what}: node {row['id']}'s error {row['geometric_error']}, its tile's "
              f"{metadata[(level, x, y)][0]}")


def write_pgm(path, grid):
    with open(path, "w") as file:
        file.write("P2\n%d %d\n65535\n" % (len(grid[0]), len(grid)))
        for row in grid:
            file.write(" ".join(str(int(v)) for v in row) + "\n")


def run(folder, width, height, arguments, what):
    result = subprocess.run([PROGRAM, "--no-wait"] + arguments, input=f"{width} {height}\n",
                            capture_output=True, text=True, start_new_session=True, timeout=300)
    check(result.returncode == 0, f"{what}: status {result.returncode}: {result.stderr}")
    return result.returncode == 0


def main():
    flat = lambda c, r: 0
    ramp = lambda c, r: 3 * c + 7 * r
    cone = lambda c, r: max(0, 900 - 25 * math.hypot(c - 20.5, r - 13))
    ridge = lambda c, r: 500 + 400 * math.sin(c / 5.0) * math.cos(r / 7.0) + (c * r) % 13
    cases = [
        # name, width, height, relief (None: a map from the corpus), tile cells (None: default)
        ("flat", 16, 16, flat, 4),
        ("ramp", 32, 32, ramp, 4),
        ("cone", 64, 64, cone, 16),
        ("cone at 64", 128, 128, cone, 64),
        ("ridge by default", 32, 32, ridge, None),
        ("ridge, fewer rows", 64, 16, ridge, 4),
        ("ridge, more rows", 16, 48, ridge, 4),
        ("one row", 32, 0, flat, 4),
        ("a map with voids", 16, 16, os.path.join(CORPUS, "ascii_grid", "hole.asc"), 4),
        ("a png with voids", 32, 32, os.path.join(CORPUS, "png", "void_grey8.png"), 8),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for name, width, height, relief, cells in cases:
            folder = os.path.join(scratch, name.replace(" ", "_").replace(",", ""))
            os.mkdir(folder)
            tiles, table = os.path.join(folder, "tiles"), os.path.join(folder, "nodes.csv")
            arguments = ["--tiles", tiles, "--nodes", table]
            if cells is not None:
                arguments += ["--tile-cells", str(cells)]
            grid = None
            if isinstance(relief, str):
                arguments += ["--heightmap", relief]
            else:
                grid = [[float(int(relief(c, r))) for c in range(width + 1)]
                        for r in range(height + 1)]
                if any(v != 0 for row in grid for v in row):
                    write_pgm(os.path.join(folder, "map.pgm"), grid)
                    arguments += ["--heightmap", os.path.join(folder, "map.pgm")]
            if run(folder, width, height, arguments, name):
                check_tileset(tiles, name, grid, width, height,
                              cells if cells is not None else min(64, width), 1.0, table)
        # Metres under the scale of true proportions: a cell 30 m, heights in cells.
        folder = os.path.join(scratch, "metres")
        os.mkdir(folder)
        asc = os.path.join(folder, "map.asc")
        with open(asc, "w") as file:
            file.write("ncols 17\nnrows 17\nxllcorner 0\nyllcorner 0\ncellsize 30\n")
            for r in range(17):
                file.write(" ".join(str(int(ridge(c, r))) for c in range(17)) + "\n")
        tiles = os.path.join(folder, "tiles")
        if run(folder, 16, 16, ["--heightmap", asc, "--height-scale", "true", "--tiles", tiles,
                                "--tile-cells", "4"], "metres"):
            check_tileset(tiles, "metres", None, 16, 16, 4, 30.0)
        # A tileset this program wrote is replaced whole, never merged into.
        tiles = os.path.join(scratch, "flat", "tiles")
        with open(os.path.join(tiles, "content", "0", "0", "9.glb"), "w") as file:
            file.write("stale")
        if run(scratch, 16, 16, ["--tiles", tiles, "--tile-cells", "8"], "replaced"):
            check(not os.path.exists(os.path.join(tiles, "content", "0", "0", "9.glb")) and
                  not os.path.exists(os.path.join(tiles, "content", "2")),
                  "replaced: files of the old tileset remain")
            check_tileset(tiles, "replaced", [[0.0] * 17 for _ in range(17)], 16, 16, 8)
    for failure in failures[:40]:
        print(failure)
    print(f"{len(failures)} failures" if failures else
          "every tileset as the rules say" + ("" if VALIDATE else " (no glTF-Validator here)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
