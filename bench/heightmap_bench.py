#!/usr/bin/env python3
"""Times whole terrain-quadtree runs over heightmaps against the plain run.

Makes (once, in --maps) an 8193 x 8193 16-bit greyscale PNG of fractal
terrain (octaves of smooth noise, each half as high as the last, valleys
flattened), one of smooth hills and a 3601 x 3601 SRTM .hgt of the same
hills, then runs, after one warm-up of each, --pairs rounds of: the plain
8192 x 8192 run, the run over the terrain PNG, libspng alone decoding it
(png_decode_time), the run over the hills PNG and the same run saving its
picture (--svg, the relief under the tree), and the run over the .hgt, in an
order that rotates from round to round. Prints the medians of wall
time, user CPU time (the program's own work: the system time swings with the
host's first touches of memory), CPU time (user + system) and peak memory,
and the limits the heightmap run is held to:
  time:   user time over the PNG <= 1.10 x (plain run's + libspng's decode's)
  memory: peak over the PNG <= (plain peak + 4 bytes a map sample + the
          bounds array, 8 bytes a node) x 1.02
  picture: over the hills, the median of each round's (run with --svg / run
          without) <= 1.05,
          its relief's PNG < 3,000,000 bytes and the whole picture < 5,000,000
Needs numpy to make the maps.

Usage: bench/heightmap_bench.py [--build DIR] [--maps DIR] [--pairs N]
"""
import argparse
import base64
import os
import statistics
import struct
import zlib

from compare_to_limit import run_timed  # a whole run: wall, user, system, peak memory

SIZE = 8192
NODES = 5592405  # the tree over an 8192-wide grid
PNG_SIDE = SIZE + 1
HGT_SIDE = 3601


def hills(side, scale):
    import numpy
    axis = numpy.arange(side, dtype=numpy.float64)
    x, z = numpy.meshgrid(axis, axis)
    return (scale * (2 + numpy.sin(x / 97.0) + numpy.cos(z / 131.0)) +
            0.01 * x).astype(numpy.int64)


def terrain(side, seed=42):
    """Fractal terrain of 0 to 60500: octaves of smooth noise on grids of 4, 8,
    16, ... cells across, each half as high as the last, raised to the power
    1.6 so that valleys are broad and peaks sharp."""
    import numpy
    random = numpy.random.default_rng(seed)
    heights = numpy.zeros((side, side))
    amplitude, cells = 1.0, 4
    while cells < side:
        knots = random.standard_normal((cells + 2, cells + 2))
        t = numpy.linspace(0, cells, side)
        first = numpy.minimum(t.astype(int), cells - 1)
        f = t - first
        f = f * f * (3 - 2 * f)  # smoothstep between knots
        rows = knots[first] * (1 - f)[:, None] + knots[first + 1] * f[:, None]
        heights += amplitude * (rows[:, first] * (1 - f)[None, :] + rows[:, first + 1] * f[None, :])
        amplitude, cells = amplitude / 2, cells * 2
    heights -= heights.min()
    heights /= heights.max()
    return (heights ** 1.6 * 60000 + 500).astype(numpy.int64)


def make_png(path, heights):
    import numpy
    heights = heights.astype(">u2")
    rows = numpy.zeros((PNG_SIDE, 1 + 2 * PNG_SIDE), dtype=numpy.uint8)
    rows[:, 1:] = heights.view(numpy.uint8).reshape(PNG_SIDE, 2 * PNG_SIDE)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", PNG_SIDE, PNG_SIDE, 16, 0, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                   chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def make_hgt(path):
    with open(path, "wb") as file:
        file.write(hills(HGT_SIDE, 800).astype(">i2").tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench", help="build directory with TQ_BUILD_BENCH=ON")
    parser.add_argument("--maps", default="build-bench/maps", help="where the maps are made")
    parser.add_argument("--pairs", type=int, default=3)
    args = parser.parse_args()
    os.makedirs(args.maps, exist_ok=True)
    png = os.path.join(args.maps, f"terrain-{PNG_SIDE}.png")
    hills_png = os.path.join(args.maps, f"hills-{PNG_SIDE}.png")
    hgt = os.path.join(args.maps, "N32W098.hgt")
    if not os.path.exists(png):
        make_png(png, terrain(PNG_SIDE))
    if not os.path.exists(hills_png):
        make_png(hills_png, hills(PNG_SIDE, 12000))
    if not os.path.exists(hgt):
        make_hgt(hgt)
    program = os.path.join(args.build, "terrain-quadtree")
    sizes = f"{SIZE}\n{SIZE}\n"
    picture = os.path.join(args.maps, "hills.svg")
    runs = {
        "plain": lambda: run_timed([program], sizes),
        "png": lambda: run_timed([program, "--heightmap", png], sizes),
        "decode": lambda: run_timed([os.path.join(args.build, "bench", "png_decode_time"), png]),
        "hills": lambda: run_timed([program, "--heightmap", hills_png], sizes),
        "svg": lambda: run_timed([program, "--heightmap", hills_png, "--svg", picture], sizes),
        "hgt": lambda: run_timed([program, "--heightmap", hgt], sizes),
    }
    for each in runs.values():
        each()
    walls = {name: [] for name in runs}
    users = {name: [] for name in runs}
    cpus = {name: [] for name in runs}
    peaks = {name: [] for name in runs}
    names = list(runs)
    for round_ in range(args.pairs):
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            wall, user, system, peak = runs[name]()
            walls[name].append(wall)
            users[name].append(user)
            cpus[name].append(user + system)
            peaks[name].append(peak)
    # Paired: each round's run with --svg against the same round's without.
    picture_ratios = [with_svg / without for with_svg, without in zip(walls["svg"], walls["hills"])]
    picture_cpu_ratios = [with_svg / without
                          for with_svg, without in zip(cpus["svg"], cpus["hills"])]
    wall = {name: statistics.median(values) for name, values in walls.items()}
    user = {name: statistics.median(values) for name, values in users.items()}
    cpu = {name: statistics.median(values) for name, values in cpus.items()}
    peak = {name: statistics.median(values) / 1024 for name, values in peaks.items()}  # MiB
    print(f"| run ({args.pairs} rounds, medians) | wall s | user s | CPU s | peak MiB |")
    print("|---|---|---|---|---|")
    for name, title in (("plain", f"plain {SIZE} x {SIZE}"),
                        ("png", f"over the {PNG_SIDE} x {PNG_SIDE} 16-bit PNG of terrain"),
                        ("decode", "libspng alone decoding that PNG"),
                        ("hills", f"over the {PNG_SIDE} x {PNG_SIDE} 16-bit PNG of hills"),
                        ("svg", "the same, saving its picture (--svg)"),
                        ("hgt", f"over a {HGT_SIDE} x {HGT_SIDE} .hgt")):
        print(f"| {title} | {wall[name]:.3f} | {user[name]:.3f} | {cpu[name]:.3f} | "
              f"{peak[name]:.0f} |")
    user_limit = 1.10 * (user["plain"] + user["decode"])
    memory_limit = (peak["plain"] + (4 * PNG_SIDE * PNG_SIDE + 8 * NODES) / 2**20) * 1.02
    print(f"\nuser time over the PNG: {user['png']:.3f} s, limit 1.10 x (plain + decode) = "
          f"{user_limit:.3f} s: {'within' if user['png'] <= user_limit else 'OVER'} "
          f"({user['png'] / (user['plain'] + user['decode']):.3f} x)")
    print(f"peak over the PNG: {peak['png']:.0f} MiB, limit (plain + 4 B a sample + bounds) x 1.02 = "
          f"{memory_limit:.0f} MiB: {'within' if peak['png'] <= memory_limit else 'OVER'}")
    ratio = statistics.median(picture_ratios)
    with open(picture, encoding="utf-8") as file:
        text = file.read()
    image = text[text.index("<image"):text.index("/>", text.index("<image"))]
    relief = len(base64.b64decode(image[image.index("base64,") + 7:image.rindex('"')]))
    print(f"--svg over the hills: median of the paired ratios {ratio:.3f}, limit 1.05: "
          f"{'within' if ratio <= 1.05 else 'OVER'} (each round's wall ratio: "
          f"{', '.join(f'{r:.2f}' for r in picture_ratios)}; CPU, median "
          f"{statistics.median(picture_cpu_ratios):.3f})")
    print(f"picture: {len(text)} bytes, its relief's PNG {relief} bytes, limits 5000000 and "
          f"3000000: {'within' if len(text) < 5_000_000 and relief < 3_000_000 else 'OVER'}")

if __name__ == "__main__":
    main()
