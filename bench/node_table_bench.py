#!/usr/bin/env python3
"""Times what --nodes and --camera add to a whole 8192 x 8192 run.

The table's writing: runs the program with and without --nodes FILE in
alternating pairs and takes the difference of their wall times, against `cp`
of the same FILE over a copy made before, followed by `sync` of the copy (the
same bytes written over a file of the same size and put on the disk, as the
run writes its table over the previous run's: the cost a careful save cannot
go below); prints the medians and their ratio. The selection: user CPU seconds of the run with --camera (low
over the middle, the default view distance) against the run without, in
alternating pairs; prints the medians and their ratio.

Usage: bench/node_table_bench.py [--build DIR] [--pairs N] [--folder DIR]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from compare_versions import run  # a whole 8192 x 8192 run: (user CPU s, wall s)

def copy_and_sync(source, target):
    start = time.perf_counter()
    subprocess.run(["cp", source, target], check=True)
    subprocess.run(["sync", target], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--folder", default=None, help="where the tables are written")
    args = parser.parse_args()
    program = os.path.join(args.build, "terrain-quadtree")
    folder = args.folder or tempfile.mkdtemp()
    table = os.path.join(folder, "nodes.csv")
    copy = os.path.join(folder, "copy.csv")
    camera = ["--camera", "4096,50,4096", "--look-at", "8000,0,8000"]
    run([program])
    run([program, "--nodes", table])
    copy_and_sync(table, copy)
    writing, copying, plain_cpu, camera_cpu = [], [], [], []
    for pair in range(args.pairs):
        order = ("plain", "table") if pair % 2 == 0 else ("table", "plain")
        walls = {}
        for kind in order:
            _, walls[kind] = run([program] + (["--nodes", table] if kind == "table" else []))
        writing.append(walls["table"] - walls["plain"])
        copying.append(copy_and_sync(table, copy))
        for kind in (("plain", "camera") if pair % 2 == 0 else ("camera", "plain")):
            user, _ = run([program] + (camera if kind == "camera" else []))
            (camera_cpu if kind == "camera" else plain_cpu).append(user)
    size = os.path.getsize(table)
    os.remove(table)
    os.remove(copy)
    print(f"--nodes at 8192 x 8192 ({size} bytes): writing {statistics.median(writing):.3f} s, "
          f"cp + sync {statistics.median(copying):.3f} s, ratio "
          f"{statistics.median(writing) / statistics.median(copying):.2f} (medians of {args.pairs})")
    print(f"--camera: user CPU {statistics.median(camera_cpu):.3f} s against "
          f"{statistics.median(plain_cpu):.3f} s without, ratio "
          f"{statistics.median(camera_cpu) / statistics.median(plain_cpu):.3f} "
          f"(medians of {args.pairs})")


if __name__ == "__main__":
    main()
