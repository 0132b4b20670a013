"""What the tests' browser checks share: where Node.js, Chromium and the
project's npm packages are, and a page of their own opened once in headless
Chromium, served with its folder from 127.0.0.1, until it answers.

    answers = open_page(folder, "view.html", width, height, what)

The page answers by POST: to /frame (its last answer, whatever it sent
before) or to /failure with why it drew nothing; any other path it POSTs to
is kept too. open_page returns them by path ({"/frame": (body, headers)}),
or raises RuntimeError, saying why, when the page fails, Chromium ends or no
answer comes within TIMEOUT_SECONDS; the server and the browser are gone
when it returns or raises.
"""
import http.server
import os
import shutil
import signal
import struct
import subprocess
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPORT = os.path.join(ROOT, "tests", "support")
NODE_MODULES = os.path.join(ROOT, "node_modules")
NODE = shutil.which("node")
CHROMIUM = shutil.which("chromium")

TIMEOUT_SECONDS = 90


def missing_tools():
    """The programs that the browser checks run and this machine lacks."""
    return [name for name, there in (("node (Debian: nodejs)", NODE), ("chromium", CHROMIUM))
            if not there]


def missing_packages(packages):
    """Those of the npm packages named that node_modules/ lacks, each said as
    what to install."""
    return [f"the npm package {package} in {NODE_MODULES} (tools/install_packages.sh test "
            "installs it)" for package in packages
            if not os.path.isdir(os.path.join(NODE_MODULES, package))]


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
    """Serves the page's folder; keeps what the page POSTs."""

    # What the browser loads as a module or compiles by streaming needs its
    # own type; the rest is read as bytes.
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".mjs": "text/javascript", ".js": "text/javascript",
                             ".wasm": "application/wasm", ".json": "application/json"})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.server.answers[self.path] = (body, self.headers)
        self.send_response(204)
        self.end_headers()
        if self.path in ("/frame", "/failure"):
            self.server.answered.set()

    def log_message(self, *_):
        pass


def open_page(folder, page, width, height, what):
    """Opens folder/page in headless Chromium with a viewport of width x
    height pixels (software WebGL), the folder served from 127.0.0.1, until
    the page POSTs /frame; what names the thing drawn in messages. See the
    module's note for what it returns and raises."""
    server = browser = log = None
    try:
        handler = lambda *a, **k: _Handler(*a, directory=folder, **k)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.answers, server.answered = {}, threading.Event()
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
             f"--window-size={width},{height}",
             f"http://127.0.0.1:{server.server_address[1]}/{page}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while not server.answered.wait(0.2):
            if browser.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                why = (f"Chromium ended with status {browser.returncode}" if browser.returncode
                       is not None else f"no frame within {TIMEOUT_SECONDS} s")
                raise RuntimeError(f"the viewer drew nothing of {what}: {why}; its log:\n"
                                   + log.read()[-4000:])
        answers = dict(server.answers)
        if "/failure" in answers:
            raise RuntimeError(f"the viewer failed on {what}: "
                               + answers["/failure"][0].decode("utf-8", "replace"))
        return answers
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
