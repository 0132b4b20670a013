#!/usr/bin/env python3
"""The mesh of --mesh as an engine takes it: every file the built program
writes for the cameras below passes the Khronos glTF-Validator with no error
and no warning, and three.js (its GLTFLoader, in headless Chromium) draws it
from the camera's own position, look-at point, field of view and viewport
shape: land at the centre of the frame where the report says the line of
sight meets the land, the background there where it says it meets none.

The cameras: over a flat grid and over maps (a cone, a map with voids, the
Jacksboro fault's elevation model where Debian's python-matplotlib-data
has it), near, high, outside looking in and looking away, with nothing drawn,
and one over a map whose spacing is known, in metres (--height-scale true),
where the viewer's camera is the program's times the node's scale.

Usage: mesh_view_test.py PROGRAM [--render-to FOLDER]
With --render-to, the frame of the Jacksboro camera (the README's) is also
written to FOLDER/jacksboro-256x256-mesh.png, at half the viewport's size
(the others are drawn at a quarter). Exits with 77 (skipped) when
Node.js or Chromium is missing.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "picture"))
import gltf_check  # noqa: E402
import real_map_pictures  # noqa: E402
from gltf_check import Camera  # noqa: E402

SKIPPED = 77
MAPS = os.path.join(HERE, "..", "fuzz", "heightmap_corpus")
JACKSBORO = "jacksboro-256x256-mesh.png"

# name, sizes typed, the map (a corpus file, "jacksboro" or None), options.
CASES = (
    ("flat, above the middle", "64 64", None, ["--camera", "20,18,40", "--look-at", "32,0,32"]),
    ("flat, outside looking in", "64 32", None,
     ["--camera", "-20,10,-12", "--look-at", "30,0,20", "--viewport", "1280x720"]),
    ("flat, looking away", "32 32", None, ["--camera", "30,5,30", "--look-at", "60,4,60"]),
    ("flat, looking over the edge", "32 32", None,
     ["--camera", "16,3,16", "--look-at", "50,2.5,16", "--fov", "45"]),
    ("cone, low over a corner", "64 64", "pgm/cone8.pgm",
     ["--height-scale", "0.1", "--camera", "62,20,2", "--look-at", "30,0,34",
      "--cell-pixels", "30"]),
    ("voids, high and narrow", "64 64", "png/hole8.png",
     ["--height-scale", "0.05", "--camera", "10,300,10", "--look-at", "40,0,50", "--fov", "20"]),
    ("metres, over a grid with its spacing", "32 32", "ascii_grid/hole.asc",
     ["--height-scale", "true", "--camera", "-5,20,4", "--look-at", "20,0,16"]),
    ("the README's camera over Jacksboro", "256 256", "jacksboro",
     ["--height-scale", "0.0085", "--camera", "16,14,240", "--look-at", "128,4,128"]),
)

NUMBER = r"(-?[0-9.e+-]+)"
LOOKING = re.compile(r"Looking at the land at " + ",".join([NUMBER] * 3) + ":")
VIEW = re.compile(r"view distance " + NUMBER + r"\.\n")


def point(text):
    return tuple(float(v) for v in text.split(","))


def option(options, name, default):
    given = [options[i + 1] for i, o in enumerate(options[:-1]) if o == name]
    return given[-1] if given else default


def node_scale(glb):
    """The scale of the glb's node (1 where it has none or no node)."""
    with open(glb, "rb") as file:
        data = file.read()
    length = struct.unpack_from("<I", data, 12)[0]
    gltf = json.loads(data[20:20 + length])
    nodes = gltf.get("nodes", [])
    return nodes[0].get("scale", [1, 1, 1])[0] if nodes else 1.0


def main():
    if gltf_check.missing_tools():
        print("skipped: no", ", ".join(gltf_check.missing_tools()))
        return SKIPPED
    missing = gltf_check.missing_packages()
    if missing:
        print("missing", ", ".join(missing))
        return 1
    program = os.path.abspath(sys.argv[1])
    render_to = sys.argv[sys.argv.index("--render-to") + 1] if "--render-to" in sys.argv else None
    failures = []
    with tempfile.TemporaryDirectory() as work:
        have_map = real_map_pictures.write_map(os.path.join(work, "jacksboro.asc"))
        for name, typed, heightmap, options in CASES:
            if heightmap == "jacksboro" and not have_map:
                print(f"{name}: not run, no {real_map_pictures.ARCHIVES[0]}")
                continue
            arguments = [program, "--no-wait", *options]
            if heightmap is not None:
                arguments += ["--heightmap", os.path.join(work, "jacksboro.asc")
                              if heightmap == "jacksboro" else os.path.join(MAPS, heightmap)]
            glb = os.path.join(work, "mesh.glb")
            done = subprocess.run(arguments + ["--mesh", glb], input=typed + "\n",
                                  capture_output=True, text=True, timeout=300,
                                  start_new_session=True)
            if done.returncode != 0:
                failures.append(f"{name}: status {done.returncode}: {done.stderr}")
                continue
            issues = gltf_check.validate(glb)
            if issues["numErrors"] or issues["numWarnings"]:
                failures.append(f"{name}: the validator says {issues['messages']}")
            looking = LOOKING.search(done.stdout)
            drawn = "The mesh has no triangles." not in done.stdout
            scale = node_scale(glb)
            width, height = point(option(options, "--viewport", "1920x1080").replace("x", ","))
            # A quarter of the viewport each way, half for the README's frame.
            shrink = 2 if render_to and heightmap == "jacksboro" else 4
            camera = Camera(tuple(v * scale for v in point(option(options, "--camera", None))),
                            tuple(v * scale for v in point(option(options, "--look-at", None))),
                            float(option(options, "--fov", "60")), int(width) // shrink,
                            int(height) // shrink, 0.01 * scale,
                            1.001 * scale * float(VIEW.search(done.stdout).group(1)))
            png = os.path.join(render_to if render_to and heightmap == "jacksboro" else work,
                               JACKSBORO if heightmap == "jacksboro" else "frame.png")
            frame = gltf_check.render(glb, camera, png)
            land = not frame.centre_is_background
            print(f"{name}: {issues['numInfos']} infos; the pick "
                  f"{'meets the land' if looking else 'meets none'}, the viewer draws "
                  f"{'land' if land else 'the background'} at the centre, "
                  f"{frame.triangles} triangles, {1 - frame.background_share():.0%} of it land")
            if land != (looking is not None):
                failures.append(f"{name}: the pick {'hits' if looking else 'misses'}, the "
                                f"viewer's centre is {'land' if land else 'background'}")
            if drawn != (frame.background_share() < 1):
                failures.append(f"{name}: the mesh {'has' if drawn else 'has no'} triangles, "
                                f"the frame {frame.background_share():.0%} background")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
