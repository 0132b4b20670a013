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
import http.server
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPORT = os.path.join(ROOT, "tests", "support")
NODE_MODULES = os.path.join(ROOT, "node_modules")
NODE = shutil.which("node")
CHROMIUM = shutil.which("chromium")

# What the page draws behind the model: pure green, which no shading of the
# land's colours (the levels' palette, lit white) reaches.
BACKGROUND = (0, 255, 0)
# How far a channel of a pixel may stray from BACKGROUND's and still be it.
BACKGROUND_TOLERANCE = 2
TIMEOUT_SECONDS = 90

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


def missing_tools():
    """The programs that validate and render run and this machine lacks."""
    return [name for name, there in (("node (Debian: nodejs)", NODE), ("chromium", CHROMIUM))
            if not there]


def missing_packages():
    """The npm packages that validate and render load and node_modules/ lacks."""
    return [f"the npm package {package} in {NODE_MODULES} (tools/install_packages.sh test "
            "installs it)" for package in ("gltf-validator", "three")
            if not os.path.isdir(os.path.join(NODE_MODULES, package))]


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


def write_png(path, width, height, rgba):
    """An 8-bit RGBA PNG of the pixels, top row first, unfiltered."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    row = width * 4
    raw = b"".join(b"\0" + rgba[y * row:(y + 1) * row] for y in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n"
                   + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class _Handler(http.server.SimpleHTTPRequestHandler):
    """Serves the view's folder; takes the page's one answer by POST."""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        answer = self.server.answer
        if self.path == "/frame":
            answer["rgba"], answer["triangles"] = body, int(self.headers.get("X-Triangles", -1))
        else:
            answer["failure"] = body.decode("utf-8", "replace")
        self.send_response(204)
        self.end_headers()
        self.server.answered.set()

    def log_message(self, *_):
        pass


def render(glb_path, camera, png_path):
    """The model of glb_path drawn once by three.js's GLTFLoader in headless
    Chromium (software WebGL) from camera, served from 127.0.0.1; its frame,
    also written to png_path. Raises RuntimeError, saying why, when the page
    fails or draws nothing within TIMEOUT_SECONDS; the server and the browser
    are gone when it returns or raises."""
    folder = tempfile.mkdtemp(prefix="tq-view-")
    server = browser = log = None
    try:
        for name in ("view_gltf.html", "view_gltf.mjs"):
            shutil.copy(os.path.join(SUPPORT, name), folder)
        shutil.copy(glb_path, os.path.join(folder, "model.glb"))
        os.symlink(NODE_MODULES, os.path.join(folder, "node_modules"))
        settings = dict(camera._asdict(), up=up_for(camera),
                        background="#%02x%02x%02x" % BACKGROUND)
        with open(os.path.join(folder, "camera.json"), "w") as file:
            json.dump(settings, file)

        handler = lambda *a, **k: _Handler(*a, directory=folder, **k)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.answer, server.answered = {}, threading.Event()
        threading.Thread(target=server.serve_forever, daemon=True).start()

        log = open(os.path.join(folder, "chromium.log"), "w+")
        # WebGL without a GPU: ANGLE over SwiftShader, its software renderer
        # (which Chromium gives WebGL only when told it may).
        browser = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--use-angle=swiftshader",
             "--enable-unsafe-swiftshader", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
             f"--user-data-dir={os.path.join(folder, 'profile')}",
             f"--window-size={camera.width},{camera.height}",
             f"http://127.0.0.1:{server.server_address[1]}/view_gltf.html"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while not server.answered.wait(0.2):
            if browser.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                why = (f"Chromium ended with status {browser.returncode}" if browser.returncode
                       is not None else f"no frame within {TIMEOUT_SECONDS} s")
                raise RuntimeError(f"the viewer drew nothing of {glb_path}: {why}; its log:\n"
                                   + log.read()[-4000:])
        answer = server.answer
        if "failure" in answer:
            raise RuntimeError(f"the viewer failed on {glb_path}: {answer['failure']}")
        if len(answer["rgba"]) != camera.width * camera.height * 4:
            raise RuntimeError(f"the viewer sent {len(answer['rgba'])} bytes for a "
                               f"{camera.width} x {camera.height} frame")
        write_png(png_path, camera.width, camera.height, answer["rgba"])
        return Frame(camera.width, camera.height, answer["rgba"], answer["triangles"], png_path)
    finally:
        if browser is not None:
            # The browser's own processes (its GPU and renderer) are in its group.
            try:
                os.killpg(browser.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            browser.wait()
        if log is not None:
            log.close()
        if server is not None:
            server.shutdown()
            server.server_close()
        shutil.rmtree(folder, ignore_errors=True)
