"""A glTF binary checked as an engine would take it: by the Khronos
glTF-Validator, and drawn by a real viewer (three.js in headless Chromium).

Both come from the project's node_modules/, which tools/install_packages.sh
test fills from package.json's lock file; Node.js runs the validator.

    issues = validate(glb)           # the validator's issues: numErrors, numWarnings,
                                     # numInfos, numHints, messages
    frame = render(glb, camera, png) # the frame drawn, written to png as well
    frame.centre_is_background

missing_tools() names the programs a machine lacks for them, and
missing_packages() the npm packages (each empty when it has all).
"""
import collections
import json
import os
import shutil
import struct
import subprocess
import tempfile

import browser_page
from browser_page import NODE, NODE_MODULES, SUPPORT, TIMEOUT_SECONDS

# What the page draws behind the model: pure green, which no shading of the
# land's colours (the levels' palette, lit white) reaches.
BACKGROUND = (0, 255, 0)
# How far a channel of a pixel may stray from BACKGROUND's and still be it.
BACKGROUND_TOLERANCE = 2

# A camera as the viewer takes it: position and look_at in the scene's units
# (x, y up, z), those of the model as its node's transform leaves it (a mesh
# scaled to metres takes a camera in metres), fov_degrees the vertical field
# of view, width and height the viewport in pixels, near and far the clipping
# distances (far: the view distance or more). Its up is up_for's.
Camera = collections.namedtuple("Camera", "position look_at fov_degrees width height near far")


class Frame(collections.namedtuple("Frame", "width height rgba triangles png")):
    """A drawn frame: its RGBA pixels, top row first, the triangles the
    viewer drew, and the PNG file written of it."""

    def pixel(self, x, y):
        at = (y * self.width + x) * 4
        return tuple(self.rgba[at:at + 3])

    def is_background(self, x, y):
        return all(abs(c - b) <= BACKGROUND_TOLERANCE for c, b in zip(self.pixel(x, y), BACKGROUND))

    @property
    def centre(self):
        """The pixel at column width / 2 and row height / 2 (rounded down), from the top left."""
        return self.width // 2, self.height // 2

    @property
    def centre_is_background(self):
        return self.is_background(*self.centre)

    def background_share(self):
        """The share of the frame's pixels that show the background."""
        return sum(self.is_background(x, y) for y in range(self.height)
                   for x in range(self.width)) / (self.width * self.height)


def write_glb(path, document, binary):
    """Writes a glTF binary of the JSON `document` and the bytes `binary`
    (already 4-byte aligned): the header, the JSON chunk padded with spaces,
    the binary chunk. For tests that make their own glbs."""
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = (struct.pack("<II", len(text), 0x4E4F534A) + text
            + struct.pack("<II", len(binary), 0x004E4942) + binary)
    with open(path, "wb") as file:
        file.write(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)


def missing_tools():
    """The programs that validate and render run and this machine lacks."""
    return browser_page.missing_tools()


def missing_packages():
    """The npm packages that validate and render load and node_modules/ lacks."""
    return browser_page.missing_packages(("gltf-validator", "three"))


def validate(glb_path):
    """The glTF-Validator's issues over the file: a dict with numErrors,
    numWarnings, numInfos, numHints and messages (each with code, severity
    0 to 3 for error to hint, message, pointer or offset). Raises
    RuntimeError when the validator cannot report."""
    done = subprocess.run([NODE, os.path.join(SUPPORT, "validate_gltf.mjs"), glb_path],
                          capture_output=True, text=True, timeout=TIMEOUT_SECONDS)
    if done.returncode != 0:
        raise RuntimeError(f"the glTF-Validator gave no report on {glb_path}: {done.stderr}")
    return json.loads(done.stdout)["issues"]


def up_for(camera):
    """The camera's up: +y, unless it looks (almost) straight up or down,
    where +y is no direction on the screen; then -z, so that looking down,
    x runs to the right and z down the frame, as in the program's picture."""
    sight = [a - p for a, p in zip(camera.look_at, camera.position)]
    across = (sight[2], 0.0, -sight[0])  # sight x (0, 1, 0)
    length = sum(s * s for s in sight) ** 0.5
    if (across[0] ** 2 + across[2] ** 2) ** 0.5 <= 1e-6 * length:
        return [0.0, 0.0, -1.0]
    return [0.0, 1.0, 0.0]


def render(glb_path, camera, png_path):
    """The model of glb_path drawn once by three.js's GLTFLoader in headless
    Chromium (software WebGL) from camera, served from 127.0.0.1; its frame,
    also written to png_path. Raises RuntimeError, saying why, when the page
    fails or draws nothing within TIMEOUT_SECONDS; the server and the browser
    are gone when it returns or raises."""
    folder = tempfile.mkdtemp(prefix="tq-view-")
    try:
        for name in ("view_gltf.html", "view_gltf.mjs"):
            shutil.copy(os.path.join(SUPPORT, name), folder)
        shutil.copy(glb_path, os.path.join(folder, "model.glb"))
        os.symlink(NODE_MODULES, os.path.join(folder, "node_modules"))
        settings = dict(camera._asdict(), up=up_for(camera),
                        background="#%02x%02x%02x" % BACKGROUND)
        with open(os.path.join(folder, "camera.json"), "w") as file:
            json.dump(settings, file)
        rgba, headers = browser_page.open_page(folder, "view_gltf.html", camera.width,
                                               camera.height, glb_path)["/frame"]
        if len(rgba) != camera.width * camera.height * 4:
            raise RuntimeError(f"the viewer sent {len(rgba)} bytes for a "
                               f"{camera.width} x {camera.height} frame")
        browser_page.write_png(png_path, camera.width, camera.height, rgba)
        return Frame(camera.width, camera.height, rgba, int(headers.get("X-Triangles", -1)),
                     png_path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
