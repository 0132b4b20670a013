#!/usr/bin/env python3
"""Times what --mesh adds to a whole 8192 x 8192 run over a map.

Runs the program with a camera low over the land, with and without
--mesh FILE, in alternating pairs, and takes the difference of their user
CPU and wall times; against `cp` of the same FILE over a copy made before,
followed by `sync` of the copy (the same bytes written and put on the disk,
the cost a careful save cannot go below). Does so at 8 pixels a cell (the
default) and at 2 (about 16 times the vertices), and prints the medians,
their ratios and the nanoseconds a vertex, which stay level when the mesh's
building is linear in its vertices.

Usage: bench/mesh_bench.py [--build DIR] [--pairs N] [--maps DIR]
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import tempfile
import time

import heightmap_bench
from compare_versions import run  # a whole 8192 x 8192 run: (user CPU s, wall s)

# A camera 20 over the land's highest point (the map's heights times 0.01 stay
# below 10), over the grid's middle, looking towards its far corner.
CAMERA = ["--height-scale", "0.01", "--camera", "4096,30,4096", "--look-at", "8000,0,8000"]


def copy_and_sync(source, target):
    start = time.perf_counter()
    start_cpu = os.times()
    subprocess.run(["cp", source, target], check=True)
    subprocess.run(["sync", target], check=True)
    end_cpu = os.times()
    return (end_cpu.children_user - start_cpu.children_user, time.perf_counter() - start)


def vertices(glb):
    with open(glb, "rb") as file:
        data = file.read()
    gltf = json.loads(data[20:20 + struct.unpack_from("<I", data, 12)[0]])
    return gltf["accessors"][0]["count"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--maps", default="build-bench/maps", help="where the map is made")
    args = parser.parse_args()
    os.makedirs(args.maps, exist_ok=True)
    hgt = os.path.join(args.maps, "N32W098.hgt")
    if not os.path.exists(hgt):
        heightmap_bench.make_hgt(hgt)
    program = [os.path.join(args.build, "terrain-quadtree"), "--heightmap", hgt] + CAMERA
    folder = tempfile.mkdtemp()
    mesh, copy = os.path.join(folder, "mesh.glb"), os.path.join(folder, "copy.glb")
    for pixels in ("8", "2"):
        plain = program + ["--cell-pixels", pixels]
        run(plain)
        run(plain + ["--mesh", mesh])
        copy_and_sync(mesh, copy)
        added_user, added_wall, copy_user, copy_wall = [], [], [], []
        for pair in range(args.pairs):
            times = {}
            for kind in (("plain", "mesh") if pair % 2 == 0 else ("mesh", "plain")):
                times[kind] = run(plain + (["--mesh", mesh] if kind == "mesh" else []))
            added_user.append(times["mesh"][0] - times["plain"][0])
            added_wall.append(times["mesh"][1] - times["plain"][1])
            user, wall = copy_and_sync(mesh, copy)
            copy_user.append(user)
            copy_wall.append(wall)
        count, size = vertices(mesh), os.path.getsize(mesh)
        user, wall = statistics.median(added_user), statistics.median(added_wall)
        print(f"--mesh at {pixels} pixels a cell ({count} vertices, {size} bytes): adds "
              f"{user:.3f} s user, {wall:.3f} s wall; cp + sync {statistics.median(copy_user):.3f} s "
              f"user, {statistics.median(copy_wall):.3f} s wall; wall ratio "
              f"{wall / statistics.median(copy_wall):.2f}; {user / count * 1e9:.0f} ns user a vertex "
              f"(medians of {args.pairs})")
    os.remove(mesh)
    os.remove(copy)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
