#!/usr/bin/python3
"""The mesh of --mesh, read back as an engine would take it: a GLB reader of
this test's own (struct and json) checks the container (header, chunks, their
padding, 4-byte aligned views with targets, accessors), then the mesh against
rules worked out here from the grid and the drawn quarters that the same run
saves with --selected:

- its vertices are the drawn quarters' stride points, each once; their
  heights the grid's, morphed at the coarsest level that has them, then
  stitched from the coarsest level down onto every coarser quarter's edge;
- after welding by position, every edge between drawn patches is shared by
  exactly two triangles (in opposite directions), every other edge lies on
  the drawn region's border;
- the triangles' projections onto x-z cover the drawn quarters exactly once,
  sampled at points inside every cell, and their areas sum to the drawn area;
- every triangle is counter-clockwise seen from above; normals are unit and
  the area-weighted mean of the triangles' around each vertex; POSITION's min
  and max are exact; texture coordinates are column / width, row / height;
  indices are UNSIGNED_SHORT below 65,535 vertices; a primitive a level;
- the report's triangle count is the mesh's, and where nothing is drawn the
  file is a valid glTF without a mesh and the report says so.

The heights come from a PGM the test writes, one sample a grid point (the map
as large as the grid, so that each point is a sample as it stands).

Usage: mesh_test.py PROGRAM
"""
import csv
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


# --- The GLB reader --------------------------------------------------------

COMPONENTS = {5123: ("H", 2), 5125: ("I", 4), 5126: ("f", 4)}
WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3}


def read_glb(path, what):
    """The file's JSON and its accessors' values, checking the container."""
    with open(path, "rb") as file:
        data = file.read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    check(magic == 0x46546C67 and version == 2, f"{what}: header {magic:#x} {version}")
    check(length == len(data), f"{what}: header length {length}, file {len(data)}")
    json_length, json_type = struct.unpack_from("<II", data, 12)
    check(json_type == 0x4E4F534A, f"{what}: first chunk {json_type:#x}")
    check(json_length % 4 == 0, f"{what}: JSON chunk of {json_length} bytes")
    text = data[20:20 + json_length]
    check(text == text.rstrip(b" ") + b" " * (len(text) - len(text.rstrip(b" "))),
          f"{what}: JSON padding")
    gltf = json.loads(text.decode("utf-8"))
    at = 20 + json_length
    binary = b""
    if at < len(data):
        bin_length, bin_type = struct.unpack_from("<II", data, at)
        check(bin_type == 0x004E4942, f"{what}: second chunk {bin_type:#x}")
        check(bin_length % 4 == 0, f"{what}: BIN chunk of {bin_length} bytes")
        binary = data[at + 8:at + 8 + bin_length]
        check(at + 8 + bin_length == len(data), f"{what}: bytes after the BIN chunk")
        check(gltf["buffers"] == [{"byteLength": bin_length}], f"{what}: buffers")
    check(gltf["asset"]["version"] == "2.0", f"{what}: asset version")
    check(re.fullmatch(r"terrain-quadtree \d+\.\d+\.\d+", gltf["asset"]["generator"]) is not None,
          f"{what}: generator {gltf['asset']['generator']}")
    values = []
    for accessor in gltf.get("accessors", []):
        view = gltf["bufferViews"][accessor["bufferView"]]
        check(view["byteOffset"] % 4 == 0, f"{what}: a view at {view['byteOffset']}")
        check(accessor.get("byteOffset", 0) == 0 and "byteStride" not in view,
              f"{what}: an accessor not packed")
        code, size = COMPONENTS[accessor["componentType"]]
        count = accessor["count"] * WIDTHS[accessor["type"]]
        check(view["byteLength"] == count * size, f"{what}: a view's length")
        start = view["byteOffset"]
        values.append(struct.unpack_from("<%d%s" % (count, code), binary, start))
        # Padding between views is zeros.
        end = start + count * size
        check(binary[end:(end + 3) // 4 * 4] == b"\0" * ((end + 3) // 4 * 4 - end),
              f"{what}: padding after a view")
    return gltf, values


# --- The rules, worked out here -------------------------------------------

def quarters_of(rows):
    """The drawn quarters: (c0, r0, c1, r1, stride, level) from --selected's rows."""
    drawn = []
    for row in rows:
        x0, z0, x1, z1 = (int(float(row[k])) for k in ("x0", "z0", "x1", "z1"))
        xm, zm = (x0 + x1) // 2, (z0 + z1) // 2
        for k in range(4):
            if int(row["quarters"]) >> k & 1:
                cx = (x0, xm) if k & 1 == 0 else (xm, x1)
                cz = (z0, zm) if k >> 1 == 0 else (zm, z1)
                drawn.append((cx[0], cz[0], cx[1], cz[1], int(row["stride"]), int(row["level"])))
    return drawn


def expected_heights(drawn, grid, camera, ranges):
    """Each welded vertex's height, by (column, row)."""
    level_of = {}
    for c0, r0, c1, r1, s, level in drawn:
        for r in range(r0, r1 + 1, s):
            for c in range(c0, c1 + 1, s):
                level_of[(c, r)] = min(level, level_of.get((c, r), level))
    heights = {}
    for (c, r), level in level_of.items():
        h = grid[r][c]
        s = 2 ** (ranges["depth"] - level)
        odd_c, odd_r = (c // s) % 2 == 1, (r // s) % 2 == 1
        if level == 0 or not (odd_c or odd_r):
            heights[(c, r)] = h
            continue
        if not odd_r:
            coarser = (grid[r][c - s] + grid[r][c + s]) / 2
        elif not odd_c:
            coarser = (grid[r - s][c] + grid[r + s][c]) / 2
        else:
            coarser = (grid[r - s][c + s] + grid[r + s][c - s]) / 2
        t = math.sqrt((c - camera[0]) ** 2 + (h - camera[1]) ** 2 + (r - camera[2]) ** 2)
        start, end = ranges[level]
        k = min(1.0, max(0.0, (t - start) / (end - start)))
        heights[(c, r)] = h + (coarser - h) * k
    # Stitching, coarsest first: a vertex strictly inside a quarter's edge
    # segment takes the segment's two ends' interpolation.
    for c0, r0, c1, r1, s, level in sorted(drawn, key=lambda q: q[5]):
        edges = [((c0, r0), (1, 0), c1 - c0), ((c0, r1), (1, 0), c1 - c0),
                 ((c0, r0), (0, 1), r1 - r0), ((c1, r0), (0, 1), r1 - r0)]
        for (bc, br), (dc, dr), length in edges:
            for along in range(length + 1):
                if along % s == 0:
                    continue
                point = (bc + dc * along, br + dr * along)
                if point not in heights:
                    continue
                a = along // s * s
                ha = heights[(bc + dc * a, br + dr * a)]
                hb = heights[(bc + dc * (a + s), br + dr * (a + s))]
                heights[point] = ha + (hb - ha) * ((along - a) / s)
    return heights


def inside_drawn(drawn, x, z):
    return sum(1 for c0, r0, c1, r1, _, _ in drawn if c0 < x < c1 and r0 < z < r1)


def levels_apart_by_two(drawn):
    """Whether two drawn quarters that share an edge differ by two levels or more."""
    for a in drawn:
        for b in drawn:
            if b[5] - a[5] < 2:
                continue
            touch_x = (a[2] == b[0] or b[2] == a[0]) and a[1] < b[3] and b[1] < a[3]
            touch_z = (a[3] == b[1] or b[3] == a[1]) and a[0] < b[2] and b[0] < a[2]
            if touch_x or touch_z:
                return True
    return False


# --- One run ---------------------------------------------------------------

def write_pgm(path, grid):
    with open(path, "w") as file:
        file.write("P2\n%d %d\n65535\n" % (len(grid[0]), len(grid)))
        for row in grid:
            file.write(" ".join(str(int(v)) for v in row) + "\n")


def linear(value):
    """An 8-bit sRGB component in linear light (the sRGB transfer function)."""
    v = value / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def check_run(folder, case):
    name, width, height, relief, arguments, expect = case
    what = f"{name} ({width} x {height} {' '.join(arguments)})"
    grid = [[relief(c, r) for c in range(width + 1)] for r in range(height + 1)]
    args = [PROGRAM, "--no-wait"] + arguments
    mesh, selected = os.path.join(folder, "mesh.glb"), os.path.join(folder, "selected.csv")
    if any(v != 0 for row in grid for v in row):
        write_pgm(os.path.join(folder, "map.pgm"), grid)
        args += ["--heightmap", os.path.join(folder, "map.pgm")]
    picture = os.path.join(folder, "picture.svg")
    args += ["--selected", selected, "--mesh", mesh, "--svg", picture]
    result = subprocess.run(args, input=f"{width} {height}\n", capture_output=True, text=True,
                            start_new_session=True, timeout=120)
    if not check(result.returncode == 0, f"{what}: status {result.returncode}: {result.stderr}"):
        return
    with open(selected, newline="") as file:
        rows = list(csv.DictReader(file))
    drawn = quarters_of(rows)
    gltf, values = read_glb(mesh, what)
    said = re.search(r"Selected \d+ nodes?: \d+ quarters?, (\d+) triangles?", result.stdout)
    check(said is not None, f"{what}: no count of triangles in the report")
    reported = int(said.group(1)) if said else -1
    no_triangles = "The mesh has no triangles." in result.stdout
    if expect == "empty":
        check(reported == 0 and no_triangles, f"{what}: the report says {reported} triangles")
        check("meshes" not in gltf and gltf["scenes"][gltf["scene"]].get("nodes") is None,
              f"{what}: a mesh where nothing is drawn")
        return
    check(not no_triangles, f"{what}: the report says the mesh has no triangles")
    check(not expect.get("two_levels") or levels_apart_by_two(drawn),
          f"{what}: no two neighbours two levels apart, the case needs them")
    check(expect.get("scale") == gltf["nodes"][0].get("scale", [None])[0],
          f"{what}: the node's scale {gltf['nodes'][0].get('scale')}")
    camera = [float(v) for v in arguments[arguments.index("--camera") + 1].split(",")]
    depth = int(math.log2(width // 4))
    ranges = {"depth": depth}
    for row in rows:
        ranges[int(row["level"])] = (float(row["morph_start"]), float(row["morph_end"]))
        check(float(row["lod_range"]) == float(row["morph_end"]), f"{what}: a level's range")
    lod_range = {int(row["level"]): float(row["lod_range"]) for row in rows}

    # Each level's colour in the picture (its fill's sRGB), in linear light.
    with open(picture) as file:
        fills = {int(level): tuple(linear(int(hex_rgb[i:i + 2], 16)) for i in (0, 2, 4))
                 for level, hex_rgb in re.findall(r"\.sel-(\d+) \{ fill: #([0-9a-f]{6});",
                                                  file.read())}
    mesh_record = gltf["meshes"][0]
    primitives = mesh_record["primitives"]
    attributes = primitives[0]["attributes"]
    positions = values[attributes["POSITION"]]
    normals = values[attributes["NORMAL"]]
    texcoords = values[attributes["TEXCOORD_0"]]
    count = len(positions) // 3
    points = [(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]) for i in range(count)]
    accessor = gltf["accessors"][attributes["POSITION"]]
    for axis in range(3):
        check(accessor["min"][axis] == min(p[axis] for p in points) and
              accessor["max"][axis] == max(p[axis] for p in points), f"{what}: POSITION's bounds")
    targets = {v["target"] for v in gltf["bufferViews"][:3]}
    check(targets == {34962}, f"{what}: the vertices' views' targets {targets}")
    levels = sorted({q[5] for q in drawn})
    check([p["extras"]["level"] for p in primitives] == levels,
          f"{what}: primitives of levels {[p['extras'] for p in primitives]}, drawn {levels}")
    triangles = []
    for primitive in primitives:
        check(primitive["attributes"] == attributes and primitive.get("mode", 4) == 4,
              f"{what}: a primitive's attributes or mode")
        level = primitive["extras"]["level"]
        check(primitive["extras"]["stride"] == 2 ** (depth - level) and
              primitive["extras"]["range"] == lod_range.get(level), f"{what}: extras {primitive}")
        material = gltf["materials"][primitive["material"]]["pbrMetallicRoughness"]
        check(material["metallicFactor"] == 0 and material["roughnessFactor"] == 1,
              f"{what}: a material")
        fill = fills.get(level)
        check(fill is not None and all(abs(a - b) < 1e-12 for a, b in
                                       zip(material["baseColorFactor"], fill + (1.0,))),
              f"{what}: level {level}'s colour {material['baseColorFactor']}, the picture's "
              f"{fill} in linear light")
        indices = gltf["accessors"][primitive["indices"]]
        check(indices["componentType"] == (5123 if count < 65535 else 5125),
              f"{what}: indices of type {indices['componentType']} for {count} vertices")
        check(gltf["bufferViews"][indices["bufferView"]]["target"] == 34963,
              f"{what}: the indices' view's target")
        listed = values[primitive["indices"]]
        triangles += [listed[i:i + 3] for i in range(0, len(listed), 3)]
    check(len(triangles) == reported, f"{what}: {len(triangles)} triangles, the report {reported}")

    # The vertices: the drawn quarters' stride points, each once, at their heights.
    heights = expected_heights(drawn, grid, camera, ranges)
    at = {(int(p[0]), int(p[2])): i for i, p in enumerate(points)}
    check(len(at) == count and set(at) == set(heights),
          f"{what}: {count} vertices, {len(heights)} stride points drawn")
    for key, i in at.items():
        want = heights.get(key, 0.0)
        if not check(abs(points[i][1] - want) <= 1e-5 * max(1.0, abs(want)),
                     f"{what}: vertex {key}'s height {points[i][1]}, the rules give {want}"):
            break
        check(texcoords[2 * i] == f32(key[0] / width) and texcoords[2 * i + 1] == f32(key[1] / height),
              f"{what}: vertex {key}'s texture coordinates")

    # Edges, winding, normals and the cover.
    edges = {}
    sums = [[0.0, 0.0, 0.0] for _ in range(count)]
    area = 0.0
    for t in triangles:
        a, b, c = (points[i] for i in t)
        e1 = (b[0] - a[0], b[1] - a[1], b[2] - a[2])
        e2 = (c[0] - a[0], c[1] - a[1], c[2] - a[2])
        cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0])
        check(cross[1] > 0, f"{what}: triangle {t} is not counter-clockwise from above")
        area += cross[1] / 2
        for i in t:
            for axis in range(3):
                sums[i][axis] += cross[axis]
        for u, v in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            edges.setdefault((min(u, v), max(u, v)), []).append((u, v))
    for (u, v), uses in edges.items():
        pu, pv = points[u], points[v]
        mx, mz = (pu[0] + pv[0]) / 2, (pu[2] + pv[2]) / 2
        length = math.hypot(pv[0] - pu[0], pv[2] - pu[2])
        nx, nz = -(pv[2] - pu[2]) / length * 1e-3, (pv[0] - pu[0]) / length * 1e-3
        sides = inside_drawn(drawn, mx + nx, mz + nz) + inside_drawn(drawn, mx - nx, mz - nz)
        if len(uses) == 2:
            check(sides == 2 and uses[0] != uses[1], f"{what}: inner edge {pu}-{pv} {uses}")
        else:
            check(len(uses) == 1 and sides == 1,
                  f"{what}: edge {pu}-{pv} used {len(uses)} times, {sides} sides drawn")
    for i in range(count):
        n = normals[3 * i:3 * i + 3]
        check(abs(math.sqrt(sum(x * x for x in n)) - 1) < 1e-6, f"{what}: normal {n} not unit")
        size = math.sqrt(sum(x * x for x in sums[i]))
        check(all(abs(n[k] - sums[i][k] / size) < 1e-5 for k in range(3)),
              f"{what}: normal {n} of vertex {points[i]} is not its triangles' mean")
    drawn_area = sum((q[2] - q[0]) * (q[3] - q[1]) for q in drawn)
    check(abs(area - drawn_area) < 1e-6 * drawn_area,
          f"{what}: triangles of area {area}, quarters of {drawn_area}")
    covered = {}
    offsets = ((0.31, 0.17), (0.77, 0.59), (0.13, 0.83))
    for t in triangles:
        (ax, _, az), (bx, _, bz), (cx, _, cz) = (points[i] for i in t)
        for row in range(int(min(az, bz, cz)), int(math.ceil(max(az, bz, cz)))):
            for column in range(int(min(ax, bx, cx)), int(math.ceil(max(ax, bx, cx)))):
                for ox, oz in offsets:
                    px, pz = column + ox, row + oz
                    # Strictly left of every edge, going counter-clockwise from above.
                    if all((qx - px) * (rz - pz) - (qz - pz) * (rx - px) < 0 for (qx, qz), (rx, rz) in
                           (((ax, az), (bx, bz)), ((bx, bz), (cx, cz)), ((cx, cz), (ax, az)))):
                        covered[(px, pz)] = covered.get((px, pz), 0) + 1
    for row in range(height):
        for column in range(width):
            for ox, oz in offsets:
                px, pz = column + ox, row + oz
                want = inside_drawn(drawn, px, pz)
                if not check(covered.get((px, pz), 0) == want,
                             f"{what}: point {px},{pz} covered {covered.get((px, pz), 0)} times, "
                             f"drawn {want}"):
                    return


def ridge(c, r):
    return (c * 7 + r * 13) % 23 + (c * r) % 5


def slope(c, r):
    return c + 2 * r


def main():
    flat = lambda c, r: 0
    cases = [
        # name, width, height, relief, arguments, expectation
        ("flat near", 16, 16, flat, ["--camera", "2,5,2", "--look-at", "16,0,16"], {}),
        ("map near", 32, 32, ridge, ["--camera", "3,12,3", "--look-at", "20,0,20"], {}),
        ("map high", 64, 32, slope, ["--camera", "32,200,16"], {}),
        ("map outside", 32, 32, ridge, ["--camera", "-20,30,-20", "--look-at", "16,0,16"], {}),
        # Neighbours two levels apart: the seam warning's case.
        ("two levels apart", 128, 128, flat,
         ["--camera", "3,1,3", "--look-at", "128,0,128", "--view-distance", "90"],
         {"two_levels": True}),
        ("map two levels apart", 128, 128, ridge,
         ["--camera", "3,10,3", "--look-at", "128,0,128", "--view-distance", "90"],
         {"two_levels": True}),
        ("tall", 16, 32, ridge, ["--camera", "8,10,2", "--look-at", "8,0,30"], {}),
        ("looking away", 32, 32, flat, ["--camera", "-5,5,-5", "--look-at", "-30,5,-30"], "empty"),
        ("beyond the view distance", 32, 32, flat,
         ["--camera", "-50,5,-50", "--view-distance", "10"], "empty"),
        ("one row", 32, 0, flat, ["--camera", "16,5,0"], "empty"),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for case in cases:
            check_run(folder, case)
        # Metres with the scale of true proportions: the node's uniform scale is a cell's side.
        asc = os.path.join(folder, "map.asc")
        with open(asc, "w") as file:
            file.write("ncols 17\nnrows 17\nxllcorner 0\nyllcorner 0\ncellsize 30\n")
            for r in range(17):
                file.write(" ".join(str(ridge(c, r)) for c in range(17)) + "\n")
        mesh = os.path.join(folder, "scaled.glb")
        result = subprocess.run([PROGRAM, "--no-wait", "--heightmap", asc, "--height-scale", "true",
                                 "--camera", "2,5,2", "--mesh", mesh], input="16 16\n",
                                capture_output=True, text=True, timeout=120)
        check(result.returncode == 0, f"scaled: status {result.returncode}: {result.stderr}")
        gltf, values = read_glb(mesh, "scaled")
        check(gltf["nodes"][0].get("scale") == [30, 30, 30], f"scaled: node {gltf['nodes'][0]}")
        heights = values[gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"]][1::3]
        check(max(heights) <= 26 / 30 + 1e-6, f"scaled: heights up to {max(heights)} cells")
    for failure in failures[:40]:
        print(failure)
    print(f"{len(failures)} failures" if failures else "every mesh as the rules say")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
