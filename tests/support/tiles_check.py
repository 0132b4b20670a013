"""A 3D Tiles tileset checked as a globe viewer would take it: by the 3D
Tiles validator, and loaded by a real one (CesiumJS in headless Chromium).

Both come from the project's node_modules/, which tools/install_packages.sh
test fills from package.json's lock file; Node.js runs the validator.

    issues = validate(folder)             # issues.errors, .warnings, .infos
    seen = view(folder, camera, png)      # seen.tiles: (level, x, y) drawn
    seen.centre_is_background

missing_tools() names the programs a machine lacks for them, and
missing_packages() the npm packages (each empty when it has all).

The viewer places a tileset whose root has no transform east-north-up at
PLACE (longitude and latitude in degrees, height 0 on the ellipsoid), with
no globe, no imagery and no terrain: nothing is fetched but from the
tileset's own server.
"""
import collections
import json
import os
import shutil
import subprocess
import tempfile

import browser_page
from browser_page import NODE, NODE_MODULES, SUPPORT, TIMEOUT_SECONDS
from gltf_check import BACKGROUND, Frame

# Longitude and latitude, degrees: near Jacksboro, Texas.
PLACE = (-98.16, 33.22)

# A camera in the tileset's own frame (x, y, z up, as its root's transform
# or PLACE's east-north-up frame has it): position and look_at, fov_degrees
# the vertical field of view, width and height the viewport in pixels, and
# the largest screen-space error, in pixels, that the viewer leaves a tile
# unrefined at. Its up is +z, or +y looking (almost) straight down.
Camera = collections.namedtuple(
    "Camera", "position look_at fov_degrees width height maximum_screen_space_error",
    defaults=(16.0,))

# One issue of the validator's: its severity (ERROR, WARNING or INFO), type,
# the path it names (a file and a place in it; a content's issue under its
# tile's) and message.
Issue = collections.namedtuple("Issue", "severity type path message")
Issues = collections.namedtuple("Issues", "errors warnings infos")


class View(collections.namedtuple("View", "tiles frame")):
    """What the viewer drew: the tiles whose content is loaded and drawn in
    the final frame, as (level, x, y), sorted, and that frame (Frame, its
    triangles unknown: -1)."""

    @property
    def centre_is_background(self):
        return self.frame.centre_is_background


def missing_tools():
    """The programs that validate and view run and this machine lacks."""
    return browser_page.missing_tools()


def missing_packages():
    """The npm packages that validate and view load and node_modules/ lacks."""
    return browser_page.missing_packages(("3d-tiles-validator", "cesium"))


def _leaves(issue, within):
    """The issue as Issues' items: itself, or where it has causes (a
    content's, a subtree's), each of them instead, their paths under its."""
    path = issue["path"] if within in ("", issue["path"]) else f"{within} > {issue['path']}"
    causes = issue.get("causes") or []
    if not causes:
        return [Issue(issue["severity"], issue["type"], path, issue["message"])]
    return [leaf for cause in causes for leaf in _leaves(cause, path)]


def validate(tileset_dir):
    """The 3D Tiles validator's issues over tileset_dir/tileset.json, its
    subtrees and tile contents included (glTF by the glTF-Validator).
    Raises RuntimeError when the validator cannot report."""
    path = os.path.join(tileset_dir, "tileset.json")
    done = subprocess.run([NODE, os.path.join(SUPPORT, "validate_tiles.mjs"), path],
                          capture_output=True, text=True, timeout=TIMEOUT_SECONDS)
    if done.returncode != 0:
        raise RuntimeError(f"the 3D Tiles validator gave no report on {path}: {done.stderr}")
    leaves = [leaf for issue in json.loads(done.stdout).get("issues", []) for leaf in _leaves(issue, "")]
    return Issues(*([leaf for leaf in leaves if leaf.severity == severity]
                    for severity in ("ERROR", "WARNING", "INFO")))


def view(tileset_dir, camera, png_path):
    """The tileset of tileset_dir loaded by CesiumJS in headless Chromium
    (software WebGL) from camera, served from 127.0.0.1, until it has loaded
    every tile the view needs; what it drew, the frame also written to
    png_path. Raises RuntimeError, saying why, when the page fails or has
    not loaded them within TIMEOUT_SECONDS; the server and the browser are
    gone when it returns or raises."""
    folder = tempfile.mkdtemp(prefix="tq-tiles-view-")
    try:
        for name in ("view_tiles.html", "view_tiles.mjs"):
            shutil.copy(os.path.join(SUPPORT, name), folder)
        os.symlink(os.path.abspath(tileset_dir), os.path.join(folder, "tileset"))
        os.symlink(NODE_MODULES, os.path.join(folder, "node_modules"))
        settings = dict(camera._asdict(), place=PLACE, background=BACKGROUND,
                        seconds=TIMEOUT_SECONDS)
        with open(os.path.join(folder, "camera.json"), "w") as file:
            json.dump(settings, file)
        answers = browser_page.open_page(folder, "view_tiles.html", camera.width, camera.height,
                                         tileset_dir)
        rgba = answers["/frame"][0]
        if len(rgba) != camera.width * camera.height * 4:
            raise RuntimeError(f"the viewer sent {len(rgba)} bytes for a "
                               f"{camera.width} x {camera.height} frame")
        browser_page.write_png(png_path, camera.width, camera.height, rgba)
        tiles = sorted(tuple(t) for t in json.loads(answers["/tiles"][0]))
        return View(tiles, Frame(camera.width, camera.height, rgba, -1, png_path))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
