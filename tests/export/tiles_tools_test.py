#!/usr/bin/env python3
"""The tileset tests' 3D Tiles tools (tests/support/tiles_check.py) shown
able to pass and to fail, on a small implicit tileset this test writes
itself.

The tileset: a QUADTREE of three levels over a square of SIDE x SIDE (the
root's box, no transform), one subtree of constant availability, and for
each tile a glTF binary of one flat square over the tile, drawn at a height
of its level's own (LEVEL_RISE per level), so that which level is drawn
shows. It passes the 3D Tiles validator, contents included, with no error
and no warning; the same tileset with a content's accessor maximum wrong,
a subtree whose header lies, or a tile's content missing, is flagged. CesiumJS in headless Chromium loads it: from a camera low over one
corner, the tiles it draws near the camera are finer than those far from
it, and the land is at the centre of the frame; from high above, the root
alone is drawn, and higher still, nothing (the tileset's own geometric error
too small on the screen); looking at the sky, nothing.

Usage: tiles_tools_test.py
Exits with 77 (skipped) when Node.js or Chromium is missing.
"""
import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import gltf_check  # noqa: E402
import tiles_check  # noqa: E402
from tiles_check import Camera  # noqa: E402

SKIPPED = 77  # CTest's skip return code, as the test is registered

SIDE = 128.0
LEVELS = 3
LEVEL_RISE = 2.0  # a level's squares lie this much above its parent's
ROOT_ERROR = 4.0  # halved at each level below, as implicit tiling has it
# A colour of each level's squares, none of them the viewer's background.
# The Earth's polar radius (WGS 84), metres: the north pole's distance from its centre.
POLE = 6356752.314245
COLOURS = ((0.8, 0.3, 0.1), (0.3, 0.3, 0.8), (0.8, 0.8, 0.2))


def square_glb(path, level, x, y, maximum_error=0.0):
    """Writes tile (level, x, y)'s square as a glTF binary: y up, as a tile's
    content is (the tileset's z up is the glTF's y, its y the glTF's -z);
    maximum_error added to POSITION's maximum x, to break it."""
    size = SIDE / 2 ** level
    west, south = -SIDE / 2 + x * size, -SIDE / 2 + y * size
    height = level * LEVEL_RISE
    # In the tileset's frame (x east, y north): south-west, south-east,
    # north-east, north-west; counter-clockwise seen from above.
    corners = ((west, south), (west + size, south), (west + size, south + size),
               (west, south + size))
    positions = [(cx, height, -cy) for cx, cy in corners]
    indices = (0, 1, 2, 0, 2, 3)
    views = [b"".join(struct.pack("<3f", *p) for p in positions),
             struct.pack("<3f", 0.0, 1.0, 0.0) * 4,
             struct.pack("<6H", *indices)]
    binary, buffer_views = b"", []
    for data, target in zip(views, (34962, 34962, 34963)):  # ARRAY_, ELEMENT_ARRAY_BUFFER
        buffer_views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data),
                             "target": target})
        binary += data + b"\0" * (-len(data) % 4)
    document = {
        "asset": {"version": "2.0", "generator": "tiles_tools_test.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1},
                                    "indices": 2, "material": 0, "mode": 4}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [*COLOURS[level], 1.0],
                                                "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
             "min": [min(p[i] for p in positions) for i in range(3)],
             "max": [max(p[i] for p in positions) + (maximum_error if i == 0 else 0.0)
                     for i in range(3)]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
        "bufferViews": buffer_views,
        "buffers": [{"byteLength": len(binary)}],
    }
    gltf_check.write_glb(path, document, binary)


def subtree_bytes(json_length_error=0):
    """The one subtree: every tile there and with content, no child subtree.
    Its header: magic, version 1, the JSON's and the binary's byte lengths
    (64 bits each), the JSON padded to 8 bytes; json_length_error added to
    the JSON's length as the header gives it, to break it."""
    text = json.dumps({"tileAvailability": {"constant": 1},
                       "contentAvailability": [{"constant": 1}],
                       "childSubtreeAvailability": {"constant": 0}}).encode()
    text += b" " * (-len(text) % 8)
    return b"subt" + struct.pack("<IQQ", 1, len(text) + json_length_error, 0) + text


def write_tileset(folder, json_length_error=0, leave_out=None, wrong_maximum=None,
                  transform=None):
    """Writes the tileset into folder: the subtree's header as subtree_bytes
    has it, every tile's content but leave_out's ((level, x, y)), that of
    wrong_maximum with a POSITION maximum one past its own, and the root's
    transform as given (16 numbers, column by column; none by default)."""
    half = SIDE / 2
    top = (LEVELS - 1) * LEVEL_RISE
    tileset = {
        "asset": {"version": "1.1", "generator": "tiles_tools_test.py"},
        "geometricError": 2 * ROOT_ERROR,
        "root": {
            # x and y across the square, z from the lowest level's height
            # to the deepest's.
            "boundingVolume": {"box": [0, 0, top / 2, half, 0, 0, 0, half, 0, 0, 0, top / 2]},
            "geometricError": ROOT_ERROR,
            "refine": "REPLACE",
            "content": {"uri": "content/{level}/{x}/{y}.glb"},
            "implicitTiling": {"subdivisionScheme": "QUADTREE", "subtreeLevels": LEVELS,
                               "availableLevels": LEVELS,
                               "subtrees": {"uri": "subtrees/{level}/{x}/{y}.subtree"}},
        },
    }
    if transform is not None:
        tileset["root"]["transform"] = transform
    os.makedirs(os.path.join(folder, "subtrees", "0", "0"))
    with open(os.path.join(folder, "tileset.json"), "w") as file:
        json.dump(tileset, file, indent=1)
    with open(os.path.join(folder, "subtrees", "0", "0", "0.subtree"), "wb") as file:
        file.write(subtree_bytes(json_length_error))
    for level in range(LEVELS):
        for x in range(2 ** level):
            for y in range(2 ** level):
                if (level, x, y) == leave_out:
                    continue
                place = os.path.join(folder, "content", str(level), str(x))
                os.makedirs(place, exist_ok=True)
                square_glb(os.path.join(place, f"{y}.glb"), level, x, y,
                           1.0 if (level, x, y) == wrong_maximum else 0.0)


def tile_distance(tile, point):
    """The distance in x and y from point to tile (level, x, y)'s square."""
    level, x, y = tile
    size = SIDE / 2 ** level
    west, south = -SIDE / 2 + x * size, -SIDE / 2 + y * size
    dx = max(west - point[0], 0.0, point[0] - west - size)
    dy = max(south - point[1], 0.0, point[1] - south - size)
    return (dx * dx + dy * dy) ** 0.5


class TilesTools(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tq-tiles-tools-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def tileset(self, name, **broken):
        folder = os.path.join(self.folder, name)
        write_tileset(folder, **broken)
        return folder

    def test_the_tileset_passes_the_validator(self):
        issues = tiles_check.validate(self.tileset("good"))
        self.assertEqual((issues.errors, issues.warnings), ([], []))
        # Infos are no fault; what there is, is shown.
        print("validator's infos on the tileset:", sorted({i.type for i in issues.infos}) or "none")

    def test_a_broken_tileset_is_flagged(self):
        # The content's issues come from the glTF-Validator, under their file's path.
        for name, broken, kind, path in (
                ("a content's wrong maximum", dict(wrong_maximum=(1, 0, 1)),
                 "CONTENT_VALIDATION_ERROR", "content/1/0/1.glb > /accessors/0/max/0"),
                ("a subtree's JSON length past its end", dict(json_length_error=8),
                 "BINARY_INVALID_LENGTH", "subtrees/0/0/0.subtree"),
                ("a tile's content missing", dict(leave_out=(2, 1, 3)),
                 "CONTENT_VALIDATION_ERROR", "/root/at[2][1,3]/content")):
            with self.subTest(name):
                issues = tiles_check.validate(self.tileset(name.replace(" ", "-"), **broken))
                self.assertIn((kind, path), [(i.type, i.path) for i in issues.errors], issues)

    def test_the_viewer_loads_finer_tiles_near_a_low_camera(self):
        # Low over the south-west corner, looking across to the north-east:
        # in the tileset's own frame, whether the viewer places it (no root
        # transform) or its root's transform does (at the north pole, where
        # the Earth's axis is up).
        camera = Camera((-70.0, -70.0, 12.0), (20.0, 20.0, 0.0), 60.0, 400, 300)
        for name, transform in (
                ("placed by the viewer", None),
                ("its own transform", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, POLE, 1])):
            with self.subTest(name):
                view = tiles_check.view(self.tileset(name.replace(" ", "-"), transform=transform),
                                        camera, os.path.join(self.folder, "low.png"))
                self.assert_finer_near(view, camera)

    def assert_finer_near(self, view, camera):
        self.assertFalse(view.centre_is_background, view.frame.pixel(*view.frame.centre))
        near = [t for t in view.tiles if tile_distance(t, camera.position) < SIDE / 4]
        far = [t for t in view.tiles if tile_distance(t, camera.position) > SIDE / 2]
        self.assertTrue(near and far, view.tiles)
        self.assertGreater(min(level for level, _, _ in near), max(level for level, _, _ in far),
                           view.tiles)
        # A tile drawn is never drawn with its parent (refinement replaces).
        for level, x, y in view.tiles:
            self.assertNotIn((level - 1, x // 2, y // 2), view.tiles)

    def test_the_viewer_loads_the_root_alone_from_high_above(self):
        # Straight down over the middle, 40 degrees: K = 240 / (2 tan 20)
        # = 330 pixels per unit at unit distance, so that a geometric error e
        # at distance d spans e K / d pixels. At 116 above the root's top the
        # root's 4 spans 11 pixels, under 16: the root alone; at 1996 the
        # tileset's own 8 spans 1.3: nothing is worth drawing at all.
        for height, tiles in ((120.0, [(0, 0, 0)]), (2000.0, [])):
            with self.subTest(height=height):
                camera = Camera((0.0, 0.0, height), (0.0, 0.0, 0.0), 40.0, 320, 240)
                view = tiles_check.view(self.tileset(f"high-{height}"), camera,
                                        os.path.join(self.folder, "high.png"))
                self.assertEqual(view.tiles, tiles)
                self.assertEqual(view.centre_is_background, not tiles)

    def test_the_viewer_draws_nothing_looking_at_the_sky(self):
        camera = Camera((-70.0, -70.0, 12.0), (-80.0, -80.0, 60.0), 60.0, 320, 240)
        view = tiles_check.view(self.tileset("good"), camera, os.path.join(self.folder, "sky.png"))
        self.assertEqual(view.tiles, [])
        self.assertTrue(view.centre_is_background)

    def test_the_viewer_says_why_it_drew_nothing(self):
        camera = Camera((-70.0, -70.0, 12.0), (20.0, 20.0, 0.0), 60.0, 320, 240)
        for name, broken, why in (
                ("no tileset.json", dict(), "cannot load tileset/tileset.json: .*404"),
                # A tile the view needs, near the camera.
                ("a content missing", dict(leave_out=(2, 0, 0)),
                 "a tile failed to load: .*/content/2/0/0.glb: .*404")):
            with self.subTest(name):
                folder = self.tileset(name.replace(" ", "-"), **broken)
                if not broken:
                    os.remove(os.path.join(folder, "tileset.json"))
                png = os.path.join(self.folder, "none.png")
                with self.assertRaisesRegex(RuntimeError, f"the viewer failed on {folder}: .*{why}"):
                    tiles_check.view(folder, camera, png)
                self.assertFalse(os.path.exists(png))


if __name__ == "__main__":
    lacking = tiles_check.missing_tools()
    if lacking:
        print("skipped: missing " + ", ".join(lacking))
        sys.exit(SKIPPED)
    packages = tiles_check.missing_packages()
    if packages:
        print("missing " + ", ".join(packages))
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
