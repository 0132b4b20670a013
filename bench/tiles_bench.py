#!/usr/bin/env python3
"""Times what --tiles adds to a whole 8192 x 8192 run over an 8193 x 8193 map.

Makes (once, in --maps) heightmap_bench.py's fractal terrain PNG, then runs
the program over it with and without --tiles DIR (64 cells a tile: 21,845
tiles; DIR removed before each, so that it is written new) in alternating
pairs, and takes the difference of their wall and
user CPU times and of their peak memory; against `cp -r` of the same folder
over an earlier copy, followed by `sync` of the copy's files (the same bytes
written and put on the disk: the cost a careful save cannot go below).
Prints the medians and their ratio, then the tileset's size at 32, 64 and
128 cells a tile.

Usage: bench/tiles_bench.py [--build DIR] [--maps DIR] [--pairs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import heightmap_bench
from compare_to_limit import run_timed  # a whole run: wall, user, system, peak memory

SIZES = "8192\n8192\n"


def copy_and_sync(source, target):
    shutil.rmtree(target, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run(["cp", "-r", source, target], check=True)
    subprocess.run(["sync", "-f", os.path.join(target, "tileset.json")], check=True)
    return time.perf_counter() - start


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name))
               for root, _, names in os.walk(folder) for name in names)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--maps", default="build-bench/maps", help="where the map is made")
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(args.maps, exist_ok=True)
    png = os.path.join(args.maps, f"terrain-{heightmap_bench.PNG_SIDE}.png")
    if not os.path.exists(png):
        heightmap_bench.make_png(png, heightmap_bench.terrain(heightmap_bench.PNG_SIDE))
    program = [os.path.join(args.build, "terrain-quadtree"), "--heightmap", png]
    work = tempfile.mkdtemp(dir=os.path.dirname(os.path.abspath(args.maps)))
    tiles, copy = os.path.join(work, "tiles"), os.path.join(work, "copy")
    with_tiles = program + ["--tiles", tiles]
    run_timed(program, SIZES)
    run_timed(with_tiles, SIZES)
    copy_and_sync(tiles, copy)
    added_wall, added_user, added_peak, copying = [], [], [], []
    for pair in range(args.pairs):
        runs = {}
        for kind in (("plain", "tiles") if pair % 2 == 0 else ("tiles", "plain")):
            if kind == "tiles":
                shutil.rmtree(tiles)  # into a new folder, as cp -r writes one
            runs[kind] = run_timed(with_tiles if kind == "tiles" else program, SIZES)
        added_wall.append(runs["tiles"][0] - runs["plain"][0])
        added_user.append(runs["tiles"][1] - runs["plain"][1])
        added_peak.append(runs["tiles"][3] - runs["plain"][3])
        copying.append(copy_and_sync(tiles, copy))
    size = folder_bytes(tiles)
    files = sum(len(names) for _, _, names in os.walk(tiles))
    wall, cp = statistics.median(added_wall), statistics.median(copying)
    print(f"--tiles at 64 cells a tile ({files} files, {size} bytes): adds {wall:.2f} s wall, "
          f"{statistics.median(added_user):.2f} s user and "
          f"{statistics.median(added_peak) / 1024:.0f} MiB of peak memory; cp -r + sync "
          f"{cp:.2f} s; ratio {wall / cp:.2f} (medians of {args.pairs})")
    for cells in ("32", "128"):
        shutil.rmtree(tiles)
        run_timed(with_tiles + ["--tile-cells", cells], SIZES)
        print(f"--tile-cells {cells}: {sum(len(n) for _, _, n in os.walk(tiles))} files, "
              f"{folder_bytes(tiles)} bytes")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
