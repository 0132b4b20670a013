#!/usr/bin/env python3
"""Times what drawing a camera's selection adds to a whole 8192 x 8192 run
with a picture.

Runs the program four ways in turn, the order rotating from one round to the
next: with --svg FILE, with --svg FILE and a camera, with the camera alone,
and with neither; and prints the medians of their user CPU seconds: the run
with the camera and the picture against the run with the picture alone (their
ratio), and the drawing of the selection alone, what the picture adds with
the camera less what it adds without, as a share of the run with the picture
alone; and the pictures' sizes. For a camera low over the middle looking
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
            kinds = {"picture": plain, "picture and camera": plain + camera,
                     "camera": [program] + extra + camera, "neither": [program] + extra}
            times = {kind: [] for kind in kinds}
            order = list(kinds)
            for round_ in range(args.pairs):
                for kind in order[round_ % 4:] + order[:round_ % 4]:
                    times[kind].append(run(kinds[kind])[0])
                    if kind == "picture and camera":
                        size = os.path.getsize(picture)
            median = {kind: statistics.median(seen) for kind, seen in times.items()}
            drawing = (median["picture and camera"] - median["camera"]
                       - (median["picture"] - median["neither"]))
            print(f"{land}, camera {name}: user CPU {median['picture and camera']:.3f} s with the "
                  f"picture and the camera against {median['picture']:.3f} s with the picture "
                  f"alone, ratio {median['picture and camera'] / median['picture']:.3f}; the "
                  f"camera alone {median['camera']:.3f} s, neither {median['neither']:.3f} s; "
                  f"drawing the selection {drawing:.3f} s, "
                  f"{100 * drawing / median['picture']:.1f}% of the run with the picture alone "
                  f"(medians of {args.pairs}); picture {size} bytes against {plain_size}")
    os.remove(picture)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
