#!/usr/bin/env python3
"""Times what drawing a camera's selection adds to a whole 8192 x 8192 run
with a picture.

Runs the program with --svg FILE alone and with --svg FILE and a camera, in
alternating pairs, and prints the medians of their user CPU seconds, their
ratio and the pictures' sizes: for a camera low over the middle looking
across (the default view distance), and for one whose view distance selects
every leaf in view; flat, and over the bench's SRTM map (made once, as
heightmap_bench.py makes it).

Usage: bench/selection_picture_bench.py [--build DIR] [--pairs N] [--maps DIR]
"""
import argparse
import os
import statistics
import tempfile

import heightmap_bench
from compare_versions import run  # a whole 8192 x 8192 run: (user CPU s, wall s)

CAMERAS = (("low over the middle", ["--camera", "4096,50,4096", "--look-at", "8000,0,8000"]),
           ("every leaf in view", ["--camera", "100,30,100", "--look-at", "8000,0,8000",
                                   "--view-distance", "1e8"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--maps", default="build-bench/maps", help="where the map is made")
    args = parser.parse_args()
    program = os.path.join(args.build, "terrain-quadtree")
    os.makedirs(args.maps, exist_ok=True)
    hgt = os.path.join(os.path.abspath(args.maps), "N32W098.hgt")
    if not os.path.exists(hgt):
        heightmap_bench.make_hgt(hgt)
    folder = tempfile.mkdtemp()
    picture = os.path.join(folder, "tree.svg")
    for land, extra in (("flat", []), ("over the map", ["--heightmap", hgt])):
        plain = [program, "--svg", picture] + extra
        run(plain)  # warm up
        run(plain)
        plain_size = os.path.getsize(picture)
        for name, camera in CAMERAS:
            plain_cpu, camera_cpu = [], []
            for pair in range(args.pairs):
                for kind in (("plain", "camera") if pair % 2 == 0 else ("camera", "plain")):
                    user, _ = run(plain + (camera if kind == "camera" else []))
                    (camera_cpu if kind == "camera" else plain_cpu).append(user)
            size = os.path.getsize(picture)
            print(f"{land}, camera {name}: user CPU {statistics.median(camera_cpu):.3f} s against "
                  f"{statistics.median(plain_cpu):.3f} s without, ratio "
                  f"{statistics.median(camera_cpu) / statistics.median(plain_cpu):.3f} "
                  f"(medians of {args.pairs}); picture {size} bytes against {plain_size}")
    os.remove(picture)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
