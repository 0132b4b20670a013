#!/usr/bin/env python3
"""Times whole terrain-quadtree runs against the limit baseline.

For each square size, runs the program (numbers piped in, no controlling
terminal, output discarded) and limit_baseline (the same three blocks, written
once with memset) alternately, after one warm-up pair, and prints the median
ratio of wall time and of peak memory (program / baseline). Which of the two
runs first alternates from pair to pair.

With --svg, each pair also runs the program with --svg FILE, right after the
plain run, and a last column gives the median ratio of the two (with picture /
without): what writing the picture adds to a run.

Usage: bench/compare_to_limit.py [--build DIR] [--pairs N] [--svg] [SIZE ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(argv, stdin_text=""):
    """Runs argv in a new session; returns (wall seconds, user CPU seconds,
    system CPU seconds, peak RSS in KiB). Ends the script when the run fails."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    proc.stdin.write(stdin_text.encode())
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {proc.returncode}: {err.decode()}")
    return wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss


def run(argv, stdin_text=""):
    """Runs argv as run_timed does; returns (wall seconds, CPU seconds (user +
    system), peak RSS in KiB)."""
    wall, user, system, peak = run_timed(argv, stdin_text)
    return wall, user + system, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench", help="build directory with TQ_BUILD_BENCH=ON")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--svg", action="store_true", help="also time runs that save the picture")
    parser.add_argument("sizes", nargs="*", type=int, default=[1024, 2048, 4096, 8192])
    args = parser.parse_args()
    picture = os.path.join(tempfile.mkdtemp(), "tree.svg")
    program = os.path.join(args.build, "terrain-quadtree")
    baseline = os.path.join(args.build, "bench", "limit_baseline")

    svg_header = " with --svg / without |" if args.svg else ""
    print("| size | program s (median) | limit s (median) | time ratio | peak memory ratio |" + svg_header)
    print("|---|---|---|---|---|" + ("---|" if args.svg else ""))
    for size in args.sizes:
        program_run = lambda: run([program], f"{size}\n{size}\n")
        picture_run = lambda: run([program, "--svg", picture], f"{size}\n{size}\n")
        baseline_run = lambda: run([baseline, str(size), str(size)], "")
        program_run()
        baseline_run()
        times, memories, program_times, baseline_times, picture_ratios = [], [], [], [], []
        for pair in range(args.pairs):
            # Which of the two goes first alternates, so that neither always
            # finds the memory the other has just given back.
            if pair % 2 == 0:
                p_wall, _, p_rss = program_run()
                b_wall, _, b_rss = baseline_run()
            else:
                b_wall, _, b_rss = baseline_run()
                p_wall, _, p_rss = program_run()
            if args.svg:
                picture_ratios.append(picture_run()[0] / p_wall)
            times.append(p_wall / b_wall)
            memories.append(p_rss / b_rss)
            program_times.append(p_wall)
            baseline_times.append(b_wall)
        print(f"| {size} x {size} | {statistics.median(program_times):.3f} | "
              f"{statistics.median(baseline_times):.3f} | {statistics.median(times):.3f} | "
              f"{statistics.median(memories):.3f} |" +
              (f" {statistics.median(picture_ratios):.3f} |" if args.svg else ""), flush=True)


if __name__ == "__main__":
    main()
