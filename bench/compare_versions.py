#!/usr/bin/env python3
"""Times whole 8192 x 8192 runs of two builds of terrain-quadtree against each
other: another version's program (BEFORE) and this one's (AFTER).

Runs them alternately, after one warm-up pair, plain and over a heightmap (a
3601 x 3601 SRTM tile of smooth hills, made once in --maps), which of the two
goes first alternating from pair to pair; prints for each the median user CPU
seconds of both, the ratio of the medians and the median of the pairs'
ratios (AFTER / BEFORE), and the same of wall seconds.

Usage: bench/compare_versions.py BEFORE AFTER [--pairs N] [--maps DIR]
(run with /usr/bin/python3: the map is made with numpy)
"""
import argparse
import os
import statistics
import subprocess
import time

import heightmap_bench

SIZES = b"8192\n8192\n"


def run(argv):
    """A whole run in a new session; returns (user CPU seconds, wall seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    proc.stdin.write(SIZES)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed: {proc.stderr.read().decode()}")
    return usage.ru_utime, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--maps", default="build-bench/maps", help="where the map is made")
    args = parser.parse_args()
    os.makedirs(args.maps, exist_ok=True)
    hgt = os.path.join(args.maps, "N32W098.hgt")
    if not os.path.exists(hgt):
        heightmap_bench.make_hgt(hgt)
    for name, extra in (("plain", []), ("over a map", ["--heightmap", hgt])):
        programs = {"before": [args.before] + extra, "after": [args.after] + extra}
        run(programs["before"])
        run(programs["after"])
        user = {"before": [], "after": []}
        wall = {"before": [], "after": []}
        for pair in range(args.pairs):
            for key in ("before", "after") if pair % 2 == 0 else ("after", "before"):
                u, w = run(programs[key])
                user[key].append(u)
                wall[key].append(w)
        for what, times in (("user CPU", user), ("wall", wall)):
            before = statistics.median(times["before"])
            after = statistics.median(times["after"])
            pairs = statistics.median(a / b for a, b in zip(times["after"], times["before"]))
            print(f"{name}, {what} s: before {before:.3f}, after {after:.3f}, "
                  f"ratio of medians {after / before:.3f}, median pair ratio {pairs:.3f}")


if __name__ == "__main__":
    main()
