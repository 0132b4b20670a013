#!/usr/bin/env python3
"""The mesh tests' glTF tools (tests/support/gltf_check.py) shown able to
pass and to fail, on glTF binaries this test writes itself.

A square of two triangles (POSITION, NORMAL, TEXCOORD_0, indices, one
material), tilted along x, passes the Khronos glTF-Validator with no error
and no warning; the same square with a wrong accessor maximum, or with
indices past its vertices, is flagged. Drawn by three.js in headless
Chromium, the square covers the pixels where a pinhole camera of the test's
own (vertical field of view, viewport's aspect, position and look-at point)
puts it, from straight above and from aside, and nothing at all when the
camera looks away or from below (its back faces, culled: its triangles are
counter-clockwise seen from above). A file that is no glTF is refused by the
viewer, which says so.

Usage: gltf_tools_test.py
Exits with 77 (skipped) when Node.js or Chromium is missing.
"""
import json
import math
import os
import shutil
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import gltf_check  # noqa: E402
from gltf_check import Camera  # noqa: E402

SKIPPED = 77  # CTest's skip return code, as the test is registered

SIDE = 64.0
RISE = 4.0  # the square's height at x = SIDE; 0 at x = 0
# Corners as (x, z), counter-clockwise seen from above (+y): x to the east, z to the south.
CORNERS = ((0.0, 0.0), (0.0, SIDE), (SIDE, SIDE), (SIDE, 0.0))


def height(x):
    return RISE * x / SIDE


def square_glb(path, maximum_x=SIDE, last_index=3):
    """Writes the square as a glTF binary: POSITION's x maximum and the last
    index as given (the square's own by default, another to break it)."""
    positions = [(x, height(x), z) for x, z in CORNERS]
    slope = RISE / SIDE
    normal = (-slope / math.hypot(slope, 1.0), 1.0 / math.hypot(slope, 1.0), 0.0)
    # (0, 1, 2) and (0, 2, 3): each counter-clockwise seen from above.
    indices = (0, 1, 2, 0, 2, last_index)
    views = [b"".join(struct.pack("<3f", *p) for p in positions),
             struct.pack("<3f", *normal) * 4,
             b"".join(struct.pack("<2f", x / SIDE, z / SIDE) for x, z in CORNERS),
             struct.pack("<6H", *indices)]
    binary, buffer_views = b"", []
    for data, target in zip(views, (34962, 34962, 34962, 34963)):  # ARRAY_, ELEMENT_ARRAY_BUFFER
        buffer_views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                             "target": target})
        binary += data + b"\0" * (-len(data) % 4)
    document = {
        "asset": {"version": "2.0", "generator": "gltf_tools_test.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                    "indices": 3, "material": 0, "mode": 4}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.3, 0.1, 1.0],
                                                "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "min": [0.0, 0.0, 0.0], "max": [maximum_x, RISE, SIDE]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
        "bufferViews": buffer_views,
        "buffers": [{"byteLength": len(binary)}],
    }
    gltf_check.write_glb(path, document, binary)


def project(camera, point):
    """Where a pinhole camera puts a point: (column, row) in pixels from the
    frame's top left, or None behind the camera. The camera's up as the
    viewer's (gltf_check.up_for); a length L square to the sight at distance t
    spans L K / t pixels, K = height / (2 tan(fov / 2))."""
    def sub(a, b):
        return [p - q for p, q in zip(a, b)]

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

    def unit(a):
        length = math.sqrt(sum(c * c for c in a))
        return [c / length for c in a]

    def dot(a, b):
        return sum(p * q for p, q in zip(a, b))

    forward = unit(sub(camera.look_at, camera.position))
    right = unit(cross(forward, gltf_check.up_for(camera)))
    up = cross(right, forward)
    offset = sub(point, camera.position)
    depth = dot(offset, forward)
    if depth <= 0:
        return None
    k = camera.height / (2 * math.tan(math.radians(camera.fov_degrees) / 2))
    return (camera.width / 2 + k * dot(offset, right) / depth,
            camera.height / 2 - k * dot(offset, up) / depth)


def inside(polygon, x, y):
    """Whether (x, y) lies inside a convex polygon given in either order."""
    sides = [(bx - ax) * (y - ay) - (by - ay) * (x - ax)
             for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1])]
    return all(s > 0 for s in sides) or all(s < 0 for s in sides)


def distance_to_outline(polygon, x, y):
    """The distance from (x, y) to the nearest side of a polygon."""
    def to_side(a, b):
        along = ((x - a[0]) * (b[0] - a[0]) + (y - a[1]) * (b[1] - a[1])) / math.dist(a, b) ** 2
        along = min(max(along, 0.0), 1.0)
        return math.dist((x, y), (a[0] + along * (b[0] - a[0]), a[1] + along * (b[1] - a[1])))
    return min(to_side(a, b) for a, b in zip(polygon, polygon[1:] + polygon[:1]))


class GltfTools(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tq-gltf-tools-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.square = os.path.join(self.folder, "square.glb")
        square_glb(self.square)

    def test_the_square_passes_the_validator(self):
        issues = gltf_check.validate(self.square)
        self.assertEqual((issues["numErrors"], issues["numWarnings"]), (0, 0), issues["messages"])
        # Infos and hints are no fault; what there is, is shown.
        print("validator's infos and hints on the square:",
              sorted({m["code"] for m in issues["messages"]}) or "none")

    def test_a_broken_square_is_flagged(self):
        for name, broken, code in (
                ("a wrong maximum", dict(maximum_x=SIDE + 1), "ACCESSOR_MAX_MISMATCH"),
                ("an index past the vertices", dict(last_index=4), "ACCESSOR_INDEX_OOB")):
            with self.subTest(name):
                path = os.path.join(self.folder, "broken.glb")
                square_glb(path, **broken)
                issues = gltf_check.validate(path)
                self.assertGreater(issues["numErrors"], 0, name)
                self.assertIn(code, [m["code"] for m in issues["messages"] if m["severity"] == 0])

    def test_the_viewer_draws_the_square_where_a_pinhole_camera_puts_it(self):
        # Straight down from 80 above its middle (the up then -z), and from
        # its south, low and aside, in viewports of two shapes.
        for name, camera in (
                ("straight down", Camera([32, 80, 32], [32, 2, 32], 60, 320, 240, 0.1, 1000)),
                ("aside", Camera([70, 30, 110], [24, 0, 30], 45, 256, 256, 0.1, 1000))):
            with self.subTest(name):
                corners = [project(camera, (x, height(x), z)) for x, z in CORNERS]
                self.assertNotIn(None, corners)
                png = os.path.join(self.folder, f"{name}.png")
                frame = gltf_check.render(self.square, camera, png)
                self.assertFalse(frame.centre_is_background, frame.pixel(*frame.centre))
                self.assertEqual(frame.triangles, 2)
                # Every pixel whose middle the projected square covers shows
                # it, every other the background, but for those whose middle
                # lies within half a pixel of its outline.
                wrong, covered = [], 0
                for y in range(camera.height):
                    for x in range(camera.width):
                        expected = inside(corners, x + 0.5, y + 0.5)
                        covered += expected
                        if (expected == frame.is_background(x, y)
                                and distance_to_outline(corners, x + 0.5, y + 0.5) > 0.5):
                            wrong.append((x, y))
                self.assertGreater(covered, camera.width * camera.height // 10)
                self.assertEqual(wrong[:10], [], f"{len(wrong)} pixels differ; see {png}")
                self.assert_png_of(frame)

    def test_the_viewer_draws_nothing_when_the_camera_looks_away(self):
        for name, camera in (
                ("at the sky", Camera([32, 10, 90], [32, 60, 20], 60, 200, 150, 0.1, 1000)),
                ("behind it", Camera([32, 10, 90], [32, 5, 200], 60, 200, 150, 0.1, 1000)),
                ("from below", Camera([32, -40, 32], [32, 2, 32], 60, 200, 150, 0.1, 1000)),
                ("beyond far", Camera([32, 80, 32], [32, 2, 32], 60, 200, 150, 0.1, 50))):
            with self.subTest(name):
                png = os.path.join(self.folder, "away.png")
                frame = gltf_check.render(self.square, camera, png)
                self.assertTrue(frame.centre_is_background, frame.pixel(*frame.centre))
                self.assertEqual(frame.background_share(), 1.0)
                self.assert_png_of(frame)

    def test_the_viewer_says_why_it_drew_nothing(self):
        path = os.path.join(self.folder, "not-a-model.glb")
        with open(path, "wb") as file:
            file.write(b"not a model")
        camera = Camera([32, 80, 32], [32, 2, 32], 60, 200, 150, 0.1, 1000)
        png = os.path.join(self.folder, "none.png")
        with self.assertRaisesRegex(RuntimeError, "the viewer failed on .*not-a-model.glb: "):
            gltf_check.render(path, camera, png)
        self.assertFalse(os.path.exists(png))

    def assert_png_of(self, frame):
        """The PNG written is the frame: its size, and its pixels once unpacked."""
        with open(frame.png, "rb") as file:
            data = file.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (frame.width, frame.height))
        length = struct.unpack(">I", data[33:37])[0]
        raw = zlib.decompress(data[41:41 + length])
        row = frame.width * 4 + 1
        self.assertEqual(b"".join(raw[y * row + 1:(y + 1) * row] for y in range(frame.height)),
                         frame.rgba)


if __name__ == "__main__":
    lacking = gltf_check.missing_tools()
    if lacking:
        print("skipped: missing " + ", ".join(lacking))
        sys.exit(SKIPPED)
    packages = gltf_check.missing_packages()
    if packages:
        print("missing " + ", ".join(packages))
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
