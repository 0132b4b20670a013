#!/usr/bin/env python3
"""The picture that --svg FILE saves, checked as its users would see it.

Each picture must be well-formed XML (xmllint), render in an SVG library
(rsvg-convert) and in a real browser (headless Chromium) at its viewBox's size
(its width and height are 100%, so that a browser fits it to its window)
with the root's and its children's edges in their colours, hold one title per node that matches the tree (an independent
model of the subdivision, for the small sizes), and stay under 4 MB. FILE is
checked before anything is asked, and a failed save leaves a file that was
there as it was and no temporary behind.

The labels are measured with the real widths of the font the picture names
(DejaVu Sans, read with fontTools): every label inside its node, on a box of
its own, clear of every other label; every text inside the picture. Rendered
without their text in both renderers, nothing but their boxes' white shows
where their glyphs lie. No two drawn levels share colour and dash, and each
legend swatch is drawn as its level's lines; the caption names the report's
nodes exactly where their labels are drawn and the levels whose ids are left
out, and says what a --svg-node part is.

With --heightmap, the land lies under the tree as shaded relief: a cone's
north-west flank lit more than its south-east one, a flat map evenly lit, a
plateau's summit and plain told apart by their tint, in both renderers, with
the outlines and labels still drawn on top; titles, legend and caption carry
the heights; a part's raster has a pixel per drawn pixel at least and tints
a height as the whole picture does; a rough 8192 x 8192 map's relief stays
under 3,000,000 bytes and its picture under 5,000,000. Over the Jacksboro
fault's DEM (the README's pictures), rendered in both renderers at their own
size and fitted to a 1280 x 800 window, ids change at most a tenth of the
land's pixels and every level's outline stands out by 3:1 from the relief
beside it; the colour bar has round ticks, and in a 1280 x 800 browser window
the legend and caption are seen whole.

With --camera, the selection lies over the land: for a camera low over a
cone's corner, fine levels near it and coarse ones far away, each point's
fill (taken out of the colour over the land alone) the colour of the level
that the node table says draws there, the shading still lighter on the lit
flank than on the shaded one under one fill, and the camera's mark where the
camera is, or on the grid's edge pointing to it, in both renderers. As a
level-of-detail debug view: along a line from the camera each fill the level
that --selected gives there, at the picture's size in both renderers and in a
1280 x 800 Chromium window; every edge of --mesh's triangles on a line drawn
in its level's class, every line ending at the mesh's vertices; the view's
footprint's corners where the test's own camera frame puts them, looking
straight down and slanted; neighbouring levels' fills 15 apart in CIEDE2000
(the published formula, checked against Sharma's pairs) as seen and under
simulated protanopia, deuteranopia and tritanopia; the seam warning's node
outlined, labelled and keyed.

Usage: picture_test.py PROGRAM SOURCE_FOLDER
Exits with 77 (skipped) when a tool it needs is missing.
"""
import base64
import json
import math
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CHROMIUM = shutil.which("chromium")
SKIPPED = 77  # CTest's skip return code, as the test is registered

try:
    from fontTools.ttLib import TTFont
except ImportError:
    TTFont = None
MISSING = [name for name, there in (("xmllint", shutil.which("xmllint")),
                                    ("rsvg-convert", shutil.which("rsvg-convert")),
                                    ("chromium", CHROMIUM),
                                    ("fontTools (Debian: python3-fonttools)", TTFont),
                                    (FONT + " (Debian: fonts-dejavu-core)", os.path.exists(FONT)))
           if not there]
SVG = "{http://www.w3.org/2000/svg}"
MAX_BYTES = 4 * 1000 * 1000


def run(arguments, typed, limit_file_bytes=None):
    """Runs the program without a console; returns (status, out, err)."""
    def limit():
        if limit_file_bytes is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_bytes, limit_file_bytes))
    done = subprocess.run([PROGRAM] + arguments, input=typed.encode(), capture_output=True,
                          start_new_session=True, preexec_fn=limit, timeout=120)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def expected_titles(width, height):
    """The titles of every node of the tree over a width x height grid, from a
    model of the subdivision: quarters in the order low x/low z, high x/low z,
    low x/high z, high x/high z, ids in depth-first pre-order."""
    titles = []
    next_id = [0]

    def corner(x, z):
        return f"{x:g},0,{z:g}"

    def build(x0, z0, w, h, parent, node_id):
        corners = [corner(x0, z0), corner(x0 + w, z0), corner(x0, z0 + h), corner(x0 + w, z0 + h)]
        titles.append(f"node {node_id}, parent {parent}: " + " ".join(corners))
        if w == 4:
            return
        for qx, qz in ((0, 0), (1, 0), (0, 1), (1, 1)):
            next_id[0] += 1
            build(x0 + qx * w // 2, z0 + qz * h // 2, w // 2, h // 2, node_id, next_id[0])

    build(0, 0, width, height, 0, 0)
    return titles


def render_with_rsvg(path, size, folder):
    """The picture as rsvg-convert draws it fitted to size (its own size as it
    is; another keeps its proportions, as a browser's window does)."""
    png = os.path.join(folder, "rsvg.png")
    subprocess.run(["rsvg-convert", "-w", str(size[0]), "-h", str(size[1]),
                    "--keep-aspect-ratio", path, "-o", png], check=True)
    return png


def render_with_chromium(path, size, folder):
    """The picture as headless Chromium shows it, in a window of size (its own,
    or another that it is fitted to)."""
    png = os.path.join(folder, "chromium.png")
    profile = os.path.join(folder, "chromium-profile")
    subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                    "--force-device-scale-factor=1", f"--user-data-dir={profile}",
                    f"--window-size={size[0]},{size[1]}", f"--screenshot={png}",
                    "file://" + os.path.abspath(path)],
                   check=True, capture_output=True, timeout=120)
    return png


def read_png(path):
    """(width, height, rows of RGB(A) tuples) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append([tuple(line[i:i + channels]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def level_styles(root):
    """Each drawn level's (colour, weight, dash) from the style sheet, by its level in the tree."""
    style = root.find(SVG + "style").text
    return {int(level): (colour, float(weight), dash or None) for level, colour, weight, dash in
            re.findall(r"\.l(\d+) \{ stroke: (#[0-9a-f]{6}); stroke-width: ([0-9.]+);"
                       r"(?: stroke-dasharray: ([0-9. ]+);)? \}", style)}


def natural_size(root):
    """The picture's size in pixels, from its viewBox: it fills a browser's window
    (width and height 100%), and a renderer given no size draws it at this one."""
    assert (root.get("width"), root.get("height")) == ("100%", "100%"), root.attrib
    left, top, width, height = (float(n) for n in root.get("viewBox").split())
    assert (left, top) == (0, 0)
    return round(width), round(height)


def fitted(size, image):
    """(scale, left, top) of a picture of `size` drawn fitted into an image of
    size `image`, kept in proportion and centred, as SVG's default
    preserveAspectRatio (xMidYMid meet) places it."""
    scale = min(image[0] / size[0], image[1] / size[1])
    return scale, (image[0] - size[0] * scale) / 2, (image[1] - size[1] * scale) / 2


def colour_of(root, level):
    colour = level_styles(root)[level][0]
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


class Picture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tq-picture-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def save(self, width, height):
        path = os.path.join(self.folder, f"tree-{width}x{height}.svg")
        status, out, err = run(["--svg", path], f"{width}\n{height}\n")
        self.assertEqual(status, 0, err)
        self.assertIn("Size of tree: ", out)
        self.assertEqual(os.listdir(self.folder), [os.path.basename(path)], "a temporary was left")
        return path

    def check_picture(self, width, height, titles_checked):
        path = self.save(width, height)
        self.assertLess(os.path.getsize(path), MAX_BYTES)
        subprocess.run(["xmllint", "--noout", path], check=True)
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.get("version"), "1.1")
        with open(path, encoding="utf-8") as file:
            text = file.read()
        self.assertNotIn("<script", text)
        self.assertNotIn("href", text)
        self.assertNotIn("\r", text)

        # One title per drawn node, in the report's form.
        rects = {}
        for rect in root.iter(SVG + "rect"):
            title = rect.find(SVG + "title")
            if title is not None:
                rects[title.text] = rect
        if titles_checked:
            self.assertEqual(sorted(rects), sorted(expected_titles(width, height)))

        # The grid fits a 1000 px box with its proportions; a side under 64 px is stretched.
        node0 = next(r for t, r in rects.items() if t.startswith("node 0, parent 0:"))
        x, y = float(node0.get("x")), float(node0.get("y"))
        w, h = float(node0.get("width")), float(node0.get("height"))
        self.assertLessEqual(max(w, h), 1000)
        self.assertGreaterEqual(min(w, h), 64)
        if height > 0 and w > 64 and h > 64:
            self.assertAlmostEqual(w / h, width / height, places=3)

        # Rendered by an SVG library and by a real browser: the stated size, and
        # the root's and children's edges in their colours.
        size = natural_size(root)
        root_colour, child_colour = colour_of(root, 0), colour_of(root, 1)
        for renderer, render in (("rsvg-convert", render_with_rsvg),
                                 ("chromium", render_with_chromium)):
            png_width, png_height, pixels = read_png(render(path, size, self.folder))
            self.assertEqual((png_width, png_height), size, renderer)
            at = lambda px, py: pixels[int(py)][int(px)][:3]
            for px, py in ((x + w * 0.3, y), (x + w * 0.3, y + h), (x, y + h * 0.6),
                           (x + w, y + h * 0.6)):
                self.assertEqual(at(px, py), root_colour, f"{renderer}: root edge at {px}, {py}")
            # The children share the root's vertical midline.
            self.assertEqual(at(x + w / 2, y + h * 0.3), child_colour, f"{renderer}: children's edge")
        return root

    def test_eight_by_eight(self):
        self.check_picture(8, 8, True)

    def test_sixteen_by_eight(self):
        root = self.check_picture(16, 8, True)
        titles = [t.text for t in root.iter(SVG + "title")]
        self.assertIn("node 6, parent 0: 8,0,0 16,0,0 8,0,4 16,0,4", titles)

    def test_eight_by_zero_a_single_row(self):
        root = self.check_picture(8, 0, True)
        self.assertIn("stretched to 64 px", "".join(root.itertext()))

    def test_sixty_four_square_with_its_mesh(self):
        path = self.save(64, 64)
        self.check_picture(64, 64, True)
        with open(path, encoding="utf-8") as file:
            self.assertIn('class="mesh"', file.read())

    def test_largest_square_drawn_to_a_level_and_under_the_bound(self):
        root = self.check_picture(8192, 8192, False)
        self.assertIn("on 12 levels (0 to 11), tree size 1140850620 bytes; drawn to level 4,",
                      " ".join(root.itertext()))
        # Every byte of it is synced to the disk on every run with --svg.
        self.assertLess(os.path.getsize(os.path.join(self.folder, "tree-8192x8192.svg")), 150_000)

    def test_the_readmes_pictures_are_what_the_program_writes_today(self):
        for width, node, name in ((32, 0, "tree-32x32.svg"), (64, 23, "tree-64x64-node-23.svg")):
            path = os.path.join(self.folder, name)
            status, _, err = run(["--svg", path, "--svg-node", str(node)], f"{width}\n{width}\n")
            self.assertEqual(status, 0, err)
            with open(path, "rb") as saved, open(os.path.join(SOURCE, "doc", name), "rb") as shown:
                self.assertEqual(saved.read(), shown.read(),
                                 f"doc/{name} is stale: save it again with --svg")

    def test_the_readmes_real_map_pictures_are_what_the_program_writes_today(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import real_map_pictures
        try:
            import numpy  # noqa: F401
        except ImportError:
            self.skipTest("numpy (Debian: python3-numpy) is missing")
        if real_map_pictures.archive() is None:
            self.skipTest("the Jacksboro fault's DEM (Debian: python-matplotlib-data) is missing")
        for path in real_map_pictures.write_pictures(PROGRAM, self.folder):
            name = os.path.basename(path)
            with open(path, "rb") as saved, open(os.path.join(SOURCE, "doc", name), "rb") as shown:
                self.assertEqual(saved.read(), shown.read(),
                                 f"doc/{name} is stale: write it again with "
                                 "tests/picture/real_map_pictures.py")

    def test_same_bytes_on_every_run(self):
        saved = []
        for _ in range(2):
            with open(self.save(16, 8), "rb") as file:
                saved.append(file.read())
        self.assertEqual(saved[0], saved[1])


class TextWidths:
    """Widths of text in the picture's font at its size, from the font itself."""

    def __init__(self, size):
        font = TTFont(FONT)
        self.cmap, self.metrics, self.glyphs = font.getBestCmap(), font["hmtx"], font["glyf"]
        self.scale = size / font["head"].unitsPerEm

    def __call__(self, text):
        return sum(self.metrics[self.cmap[ord(c)]][0] for c in text) * self.scale

    def extent(self, text):
        """How far the glyphs of text reach above and below the baseline."""
        glyphs = [self.glyphs[self.cmap[ord(c)]] for c in text if c != " "]
        return (max(g.yMax for g in glyphs) * self.scale, -min(g.yMin for g in glyphs) * self.scale)


def overlap(a, b):
    """Whether boxes (left, top, right, bottom) share any area."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class PictureReads(unittest.TestCase):
    """The picture as a person learning the quadtree reads it, at the sizes
    that test it most: small, flat, narrow and large."""
    SIZES = ((32, 32), (64, 16), (16, 0), (1024, 1024), (8, 4096), (8, 1024), (8192, 8192),
             (8192, 20480))
    # Parts drawn with --svg-node: width, height, node, the node's level in the tree.
    PARTS = ((16, 8, 6, 1), (8192, 8192, 4, 4), (8192, 8192, 1, 1), (8192, 8192, 341, 11))
    # The pictures rendered to see what a reader sees: each kind of grid, and a
    # part of 8 levels and one of a single leaf.
    RENDERED = ((32, 32), (64, 16), (16, 0), (8, 1024), (1024, 1024), (8192, 8192),
                (8192, 20480), (8192, 8192, 1), (8192, 8192, 341))

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tq-picture-")
        cls.widths = TextWidths(12)
        cls.pictures, cls.paths = {}, {}
        for width, height, node, _ in [(w, h, 0, 0) for w, h in cls.SIZES] + list(cls.PARTS):
            path = os.path.join(cls.folder, f"tree-{width}x{height}-{node}.svg")
            status, _, err = run(["--svg", path, "--svg-node", str(node)], f"{width}\n{height}\n")
            assert status == 0, err
            key = (width, height) if node == 0 else (width, height, node)
            cls.pictures[key] = ElementTree.parse(path).getroot()
            cls.paths[key] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def texts(self, root, kind=None):
        return [t for t in root.iter(SVG + "text") if kind is None or t.get("class") == kind]

    def legend_lines(self, root):
        return [t.text for t in root.iter(SVG + "text")
                if t.get("class") is None and t.text.startswith("level ")]

    def nodes(self, root):
        """Each drawn node's id and box (left, top, right, bottom), from its rectangle's title."""
        boxes = {}
        for rect in root.iter(SVG + "rect"):
            title = rect.find(SVG + "title")
            if title is not None:
                node_id = int(title.text.split(",")[0].split()[1])
                x, y = float(rect.get("x")), float(rect.get("y"))
                boxes.setdefault(node_id, (x, y, x + float(rect.get("width")),
                                           y + float(rect.get("height"))))
        return boxes

    def label_box(self, text):
        x, y, w = float(text.get("x")), float(text.get("y")), self.widths(text.text)
        return (x - w / 2, y - 7, x + w / 2, y + 7)

    def text_box(self, label):
        """Where a label's glyphs lie: centred on x, from their top to their bottom about the baseline y."""
        x, y, w = float(label.get("x")), float(label.get("y")), self.widths(label.text)
        top, bottom = self.widths.extent(label.text)
        return (x - w / 2, y - top, x + w / 2, y + bottom)

    def labels(self, root):
        """Each label's text, its box (left, top, right, bottom) and the class of
        its level, from the box drawn just before it."""
        found = []
        for group in root.iter(SVG + "g"):
            children = list(group)
            for tag, text in zip(children, children[1:]):
                if text.get("class") == "label":
                    self.assertEqual(tag.get("class"), "tag", text.text)
                    x, y = float(tag.get("x")), float(tag.get("y"))
                    found.append((text, (x, y, x + float(tag.get("width")),
                                         y + float(tag.get("height"))), group.get("class")))
        self.assertEqual(len(found), len(self.texts(root, "label")), "a label without its box")
        return found

    def test_every_label_is_inside_its_node_on_its_box_and_clear_of_the_others(self):
        for size, root in self.pictures.items():
            with self.subTest(size=size):
                nodes, boxes = self.nodes(root), []
                labels = self.labels(root)
                for label, box, _ in labels:
                    node_id = int(re.search(r"(\d+)\)?$", label.text).group(1))
                    left, top, right, bottom = nodes[node_id]
                    # Its node's: its box at the node's centre, and inside it.
                    self.assertAlmostEqual((box[0] + box[2]) / 2, (left + right) / 2, delta=0.01)
                    self.assertAlmostEqual((box[1] + box[3]) / 2, (top + bottom) / 2, delta=0.01)
                    self.assertTrue(left < box[0] and box[2] < right and top < box[1] and
                                    box[3] < bottom, f"{label.text} leaves its node")
                    # The text, at the font's real widths and heights, inside its box.
                    text = self.text_box(label)
                    self.assertTrue(box[0] < text[0] and text[2] < box[2] and box[1] < text[1] and
                                    text[3] < box[3], f"{label.text} leaves its box")
                    for other, other_box in boxes:
                        self.assertFalse(overlap(box, other_box), f"{label.text} on {other}")
                    boxes.append((label.text, box))
                if size in ((32, 32), (64, 16), (16, 0), (1024, 1024)):
                    self.assertTrue(labels, "no ids at all")

    def test_the_reports_nodes_are_named_as_the_report_names_them(self):
        names = [t.text for t in self.texts(self.pictures[(32, 32)], "label")]
        for name in ("Root (0)", "Child 0 (1)", "Child 1 (22)", "Child 2 (43)", "Child 3 (64)"):
            self.assertIn(name, names)
        # In a band, children 2 and 3 lie on 0 and 1: one label each place.
        flat = [t.text for t in self.texts(self.pictures[(16, 0)], "label")]
        self.assertIn("Child 1 (6)", flat)
        self.assertNotIn("Child 2 (11)", flat)

    def test_every_text_stays_inside_the_picture(self):
        for size, root in self.pictures.items():
            with self.subTest(size=size):
                width, height = natural_size(root)
                for text in self.texts(root):
                    x, y, w = float(text.get("x")), float(text.get("y")), self.widths(text.text)
                    kind = text.get("class")
                    left = x - w / 2 if kind in ("label", "x") else x - w if kind == "z" else x
                    self.assertGreaterEqual(left, 0, text.text)
                    self.assertLessEqual(left + w, width, text.text)
                    self.assertTrue(0 <= y <= height, text.text)

    def test_legend_counts_each_levels_nodes_and_their_size(self):
        parts = {(w, h, node): level for w, h, node, level in self.PARTS}
        for key, root in self.pictures.items():
            with self.subTest(picture=key):
                first = parts.get(key, 0)
                width, height = key[0] >> first, key[1] >> first
                lines = self.legend_lines(root)
                for below, line in enumerate(lines):
                    count = 4 ** below
                    self.assertEqual(line, f"level {first + below}: {count} "
                                           f"{'node' if count == 1 else 'nodes'}, "
                                           f"{width >> below} x {height >> below} cells")
                caption = " ".join(t.text for t in self.texts(root, "caption"))
                self.assertIn("Ids run in depth-first order", caption)
                self.assertNotIn(" of 11", caption)  # levels counted one way

    def test_cell_numbers_along_the_top_and_left_do_not_crowd(self):
        for (width, height) in self.SIZES:
            root = self.pictures[(width, height)]
            with self.subTest(size=(width, height)):
                xs = self.texts(root, "x")
                self.assertEqual((xs[0].text, xs[-1].text), ("0", str(width)))
                boxes = [self.label_box(x) for x in xs]
                for a, b in zip(boxes, boxes[1:]):
                    self.assertLess(a[2] + 4, b[0], "cell numbers crowd")
                zs = [int(z.text) for z in self.texts(root, "z")]
                self.assertEqual((zs[0], zs[-1]), (0, height))
                ys = [float(z.get("y")) for z in self.texts(root, "z")]
                for a, b in zip(ys, ys[1:]):
                    self.assertGreaterEqual(b - a, 14, "cell numbers crowd")

    def test_a_nodes_subtree_is_drawn_exactly_over_its_part_down_to_its_leaves(self):
        # 16 x 8, node 6: the root's second child and its four leaves, no other.
        titles = sorted(t.text for t in self.pictures[(16, 8, 6)].iter(SVG + "title")
                        if t.text.startswith("node "))
        model = expected_titles(16, 8)
        self.assertEqual(titles, sorted(model[6:11]))  # ids 6 to 10, depth first
        numbers = [t.text for t in self.texts(self.pictures[(16, 8, 6)], "x")]
        self.assertEqual((numbers[0], numbers[-1]), ("8", "16"))
        # 8192 x 8192, node 4 (512 cells, level 4): all 21845 nodes of its
        # subtree, its 16384 leaves 4 cells wide among them.
        titles = [t.text for t in self.pictures[(8192, 8192, 4)].iter(SVG + "title")
                  if t.text.startswith("node ")]
        self.assertEqual(len(titles), 21845)
        self.assertIn("node 11, parent 10: 0,0,0 4,0,0 0,0,4 4,0,4", titles)
        caption = " ".join(t.text for t in self.texts(self.pictures[(8192, 8192, 4)], "caption"))
        self.assertIn("drawn whole.", caption)

    def test_level_colours_come_from_a_palette_for_colour_vision_deficiencies(self):
        okabe_ito = {"#000000", "#e69f00", "#56b4e9", "#009e73", "#f0e442", "#0072b2", "#d55e00",
                     "#cc79a7"}
        root = self.pictures[(8192, 8192)]
        styles = level_styles(root)
        colours = [styles[level][0] for level in sorted(styles)]
        for colour, after in zip(colours, colours[1:]):
            self.assertIn(colour, okabe_ito)
            self.assertNotEqual(colour, after)
        weights = [styles[level][1] for level in sorted(styles)]
        drawn_levels = self.legend_lines(root)
        self.assertEqual(len(weights), len(drawn_levels), "a style for each drawn level")
        self.assertEqual(weights, sorted(weights, reverse=True))
        self.assertEqual(len(set(weights)), len(weights), "the level is also told by line weight")

    def levels_drawn(self, root):
        """The tree levels of the legend's lines, in order."""
        return [int(line.split(":")[0].split()[1]) for line in self.legend_lines(root)]

    def test_no_line_shows_within_a_labels_text(self):
        # Each picture rendered without its labels' text: where the text's
        # glyphs lie (the font's real widths and heights), only the label's
        # white box may be seen, in both renderers; an edge crossing the label,
        # or the box's own edge, would show there.
        for key in self.RENDERED:
            with self.subTest(picture=key):
                root = self.pictures[key]
                with open(self.paths[key], encoding="utf-8") as file:
                    text = file.read()
                unlabelled = re.sub(r'<text class="label"[^>]*>[^<]*</text>\n', "", text)
                self.assertNotIn('class="label"', unlabelled)
                folder = tempfile.mkdtemp(prefix="tq-labels-", dir=self.folder)
                path = os.path.join(folder, "unlabelled.svg")
                with open(path, "w", encoding="utf-8") as file:
                    file.write(unlabelled)
                size = natural_size(root)
                glyph_boxes = [(label.text, self.text_box(label)) for label, _, _ in
                               self.labels(root)]
                for renderer, render in (("rsvg-convert", render_with_rsvg),
                                         ("chromium", render_with_chromium)):
                    _, _, pixels = read_png(render(path, size, folder))
                    for name, (left, top, right, bottom) in glyph_boxes:
                        seen = {pixels[y][x][:3]
                                for y in range(int(top), int(-(-bottom // 1)))
                                for x in range(int(left), int(-(-right // 1)))}
                        self.assertEqual(seen, {(255, 255, 255)},
                                         f"{renderer}: something shows within {name!r}")

    def test_no_two_drawn_levels_look_alike_and_each_swatch_is_drawn_as_its_lines(self):
        for key, root in self.pictures.items():
            with self.subTest(picture=key):
                styles, drawn = level_styles(root), self.levels_drawn(root)
                self.assertEqual(sorted(styles), sorted(drawn), "a style for each drawn level")
                looks = [(styles[level][0], styles[level][2]) for level in drawn]
                self.assertEqual(len(set(looks)), len(looks), f"two levels alike: {looks}")
                self.assertTrue(all(styles[level][1] >= 1 for level in drawn), "a hairline")
                # The nodes' outlines and the legend's swatches use the level's
                # class alone, so they are drawn alike.
                groups = [g.get("class") for g in root.iter(SVG + "g")
                          if any(r.find(SVG + "title") is not None for r in g)]
                self.assertEqual(groups, [f"l{level}" for level in reversed(drawn)])
                swatches = list(root.iter(SVG + "line"))
                self.assertEqual([s.get("class") for s in swatches], [f"l{level}" for level in drawn])
                for swatch in swatches:
                    self.assertEqual(swatch.get("y1"), swatch.get("y2"))
                    self.assertGreaterEqual(float(swatch.get("x2")) - float(swatch.get("x1")), 24)
                    self.assertIsNone(swatch.get("style"))

    def test_the_caption_claims_only_what_is_shown(self):
        report_names = ("Root", "Child 0", "Child 1", "Child 2", "Child 3")
        for key, root in self.pictures.items():
            with self.subTest(picture=key):
                caption = " ".join(t.text for t in self.texts(root, "caption"))
                labels = self.labels(root)
                texts = {label.text for label, _, _ in labels}
                # The report's names: said exactly where drawn.
                said = re.search(r"The report's (.*?) (?:is|are) named\.", caption)
                claimed = set()
                if said:
                    claimed = (set(report_names) if said.group(1) == "Root and Child 0 to Child 3"
                               else set(re.split(r", | and ", said.group(1))))
                drawn_names = {re.sub(r" \(\d+\)$", "", text) for text in texts
                               if not text.isdigit()}
                self.assertEqual(claimed, drawn_names)
                # The levels left out: named, each with no label, and every other
                # drawn level labelled.
                left_out = set()
                for levels in re.findall(r"ids of levels? ([0-9, and]+) are left out: they", caption):
                    left_out |= {int(n) for n in re.split(r", | and ", levels)}
                labelled = {int(group[1:]) for _, _, group in labels}
                self.assertEqual(labelled, set(self.levels_drawn(root)) - left_out)
                self.assertEqual("no id is drawn" in caption, not labels)
                # The mesh: said drawn where it is; no cells in a grid of one row.
                mesh = any(p.get("class") == "mesh" for p in root.iter(SVG + "path"))
                self.assertEqual("Mesh triangles drawn." in caption, mesh)
                self.assertEqual("no cells" in caption.lower(), key[1] == 0)

    def test_the_caption_says_which_of_the_reports_nodes_share_a_place_in_one_row(self):
        root = self.pictures[(16, 0)]
        caption = " ".join(t.text for t in self.texts(root, "caption"))
        self.assertIn("Child 2 (11) lies on Child 0 (1) and Child 3 (16) on Child 1 (6)", caption)
        nodes = self.nodes(root)
        self.assertEqual(nodes[11], nodes[1])
        self.assertEqual(nodes[16], nodes[6])
        self.assertIn("Grid 16 x 0 cells, so no cells", caption)
        self.assertNotIn("Mesh triangles too small", caption)

    def test_a_parts_caption_says_what_the_part_is(self):
        # Its id, whose child it is and how many nodes it holds, as the titles
        # and the model of the subdivision give them.
        # 16 x 8's node 6 is the root's second child (the model's ids 1, 6, 11,
        # 16); 8192 x 8192's node 341 the third of four leaves, 339 to 342.
        for key, parent_id, parent, which, count in (
                ((16, 8, 6), 0, "Root (0)", 1, 5),
                ((8192, 8192, 1), 0, "Root (0)", 0, 1398101),
                ((8192, 8192, 341), 338, "node 338", 2, 1)):
            with self.subTest(picture=key):
                root = self.pictures[key]
                caption = " ".join(t.text for t in self.texts(root, "caption"))
                title = next(t.text for t in root.iter(SVG + "title")
                             if t.text.startswith(f"node {key[2]}, "))
                self.assertIn(f", parent {parent_id}:", title)
                self.assertIn(f"Node {key[2]}, child {which} of {parent}, ", caption)
                self.assertIn(f"It holds {count} {'node' if count == 1 else 'nodes'} on ", caption)

    def test_the_cell_numbers_keep_clear_of_the_legend(self):
        for key, root in self.pictures.items():
            with self.subTest(picture=key):
                legend_left = min(float(t.get("x")) for t in self.texts(root)
                                  if t.text == "Levels")
                for number in self.texts(root, "x"):
                    self.assertLessEqual(self.label_box(number)[2] + 12, legend_left, number.text)


def raster_of(image, folder):
    """(width, height, rows of pixels) of an <image>'s PNG."""
    png = os.path.join(folder, "raster.png")
    with open(png, "wb") as file:
        file.write(base64.b64decode(image.get("{http://www.w3.org/1999/xlink}href").split(",", 1)[1]))
    return read_png(png)


def bar_ticks(root):
    """The colour bar's ticks: (x, label) for each, left to right."""
    labels = [t for t in root.iter(SVG + "text") if t.get("class") == "tick"]
    marks = [line for line in root.iter(SVG + "line") if line.get("class") == "tick"]
    assert [float(m.get("x1")) for m in marks] == [float(t.get("x")) for t in labels]
    return [(float(t.get("x")), t.text) for t in labels]


def write_pgm(path, side, height_at):
    """A plain PGM heightmap of side x side samples, height_at(i, j) each (0 to 1000)."""
    with open(path, "w") as file:
        file.write(f"P2\n{side} {side}\n1000\n")
        for j in range(side):
            file.write(" ".join(str(height_at(i, j)) for i in range(side)) + "\n")


def cone(i, j):
    return max(0, round(1000 - 1000 * ((i - 16) ** 2 + (j - 16) ** 2) ** 0.5 / 16))


def plateau(i, j):
    return 1000 if 8 <= i <= 24 and 8 <= j <= 24 else 0


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


class Relief(unittest.TestCase):
    """The land under the tree, with --heightmap: a cone, a flat map, a
    plateau and a ramp on a 32 x 32 grid (33 x 33 samples, a sample a point),
    rendered as a person sees them in both renderers."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tq-relief-")
        cls.pictures = {}
        for name, height_at in (("cone", cone), ("flat", lambda i, j: 500),
                                ("plateau", plateau), ("ramp", lambda i, j: 30 * i)):
            cls.pictures[name] = cls.draw(name, height_at)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    @classmethod
    def draw(cls, name, height_at, map_name=None, arguments=()):
        map_path = os.path.join(cls.folder, map_name or f"{name}.pgm")
        write_pgm(map_path, 33, height_at)
        path = os.path.join(cls.folder, f"{name}.svg")
        status, _, err = run(["--heightmap", map_path, "--svg", path, *arguments], "32\n32\n")
        assert status == 0, err
        return path

    def renders(self, path):
        """Each renderer's pixels of the picture, and a function that gives the
        median colour of the 15 x 15 px around grid point (x, z)."""
        root = ElementTree.parse(path).getroot()
        node0 = next(r for r in root.iter(SVG + "rect")
                     if r.find(SVG + "title") is not None and
                     r.find(SVG + "title").text.startswith("node 0,"))
        left, top = float(node0.get("x")), float(node0.get("y"))
        cell = float(node0.get("width")) / 32
        size = natural_size(root)
        folder = tempfile.mkdtemp(dir=self.folder)
        for renderer, render in (("rsvg-convert", render_with_rsvg),
                                 ("chromium", render_with_chromium)):
            _, _, pixels = read_png(render(path, size, folder))

            def around(x, z, pixels=pixels):
                cx, cy = int(left + x * cell), int(top + z * cell)
                patch = sorted((pixels[y][px][:3] for y in range(cy - 7, cy + 8)
                                for px in range(cx - 7, cx + 8)), key=luminance)
                return patch[len(patch) // 2]
            yield renderer, around, pixels

    def test_a_cones_sunlit_north_west_flank_is_lighter_than_its_south_east_one(self):
        # Grid points (9, 9) and (23, 23) lie at the same height, mid-flank,
        # in the middle of a leaf's quarter, clear of every line and label.
        for renderer, around, _ in self.renders(self.pictures["cone"]):
            lit, shaded = luminance(around(9, 9)), luminance(around(23, 23))
            self.assertGreater(lit, shaded + 25, f"{renderer}: {lit} against {shaded}")
            # The other two flanks, lit sideways, lie between.
            for side in (around(23, 9), around(9, 23)):
                self.assertTrue(shaded < luminance(side) < lit, f"{renderer}: {side}")

    def test_a_flat_map_is_evenly_lit(self):
        for renderer, around, _ in self.renders(self.pictures["flat"]):
            seen = [around(x, z) for x in (1, 9, 23, 31) for z in (1, 9, 23, 31)]
            for colour in seen:
                for a, b in zip(colour, seen[0]):
                    self.assertLessEqual(abs(a - b), 2, f"{renderer}: {seen}")
            # Tinted, not left white.
            self.assertLess(luminance(seen[0]), 200, renderer)

    def test_a_plateaus_summit_and_plain_are_told_apart_by_their_tint(self):
        for renderer, around, _ in self.renders(self.pictures["plateau"]):
            summit, plain = around(15, 15), around(1, 31)
            self.assertGreater(luminance(summit), luminance(plain) + 60, renderer)
            # Both flat, so both evenly lit: each reads the same across its ground.
            for other in (around(17, 17), around(13, 19)):
                self.assertLessEqual(max(abs(a - b) for a, b in zip(summit, other)), 2, renderer)
            for other in (around(31, 1), around(3, 3)):
                self.assertLessEqual(max(abs(a - b) for a, b in zip(plain, other)), 2, renderer)

    def test_the_vector_layers_draw_on_top_of_the_relief(self):
        for name in self.pictures:
            path = self.pictures[name]
            root = ElementTree.parse(path).getroot()
            kinds = [element.tag for element in root]
            self.assertLess(kinds.index(SVG + "image"), kinds.index(SVG + "g"), "relief first")
            # The root's edges and the children's midline in their colours, and
            # inside each label's box, its text taken away, nothing but white.
            with open(path, encoding="utf-8") as file:
                unlabelled = re.sub(r'<text class="label"[^>]*>[^<]*</text>\n', "", file.read())
            bare = os.path.join(self.folder, f"{name}-unlabelled.svg")
            with open(bare, "w", encoding="utf-8") as file:
                file.write(unlabelled)
            boxes = [(float(r.get("x")), float(r.get("y")), float(r.get("width")),
                      float(r.get("height"))) for r in root.iter(SVG + "rect")
                     if r.get("class") == "tag"]
            self.assertTrue(boxes)
            node0 = next(r for r in root.iter(SVG + "rect") if r.find(SVG + "title") is not None
                         and r.find(SVG + "title").text.startswith("node 0,"))
            x, y = float(node0.get("x")), float(node0.get("y"))
            w, h = float(node0.get("width")), float(node0.get("height"))
            for renderer, _, pixels in self.renders(bare):
                with self.subTest(map=name, renderer=renderer):
                    at = lambda px, py: pixels[int(py)][int(px)][:3]
                    for px, py in ((x + w * 0.3, y), (x, y + h * 0.6), (x + w, y + h * 0.6)):
                        self.assertEqual(at(px, py), colour_of(root, 0))
                    self.assertEqual(at(x + w / 2, y + h * 0.3), colour_of(root, 1))
                    for bx, by, bw, bh in boxes:
                        seen = {pixels[py][px][:3] for py in range(int(by) + 2, int(by + bh) - 1)
                                for px in range(int(bx) + 2, int(bx + bw) - 1)}
                        self.assertEqual(seen, {(255, 255, 255)}, (bx, by))

    def test_titles_legend_and_caption_carry_the_heights(self):
        root = ElementTree.parse(self.pictures["cone"]).getroot()
        titles = [t.text for t in root.iter(SVG + "title") if t.text.startswith("node ")]
        self.assertEqual(len(titles), 85)
        for title in titles:
            self.assertRegex(title, r"^node \d+, parent \d+: [^;]+; heights [0-9e+.-]+ to [0-9e+.-]+$")
        self.assertIn("node 0, parent 0: 0,0,0 32,0,0 0,0,32 32,0,32; heights 0 to 1000", titles)
        # The root's first quarter: its far corner at the peak, its near one on the plain.
        self.assertIn("node 1, parent 0: 0,0,0 16,0,0 0,0,16 16,1000,16; heights 0 to 1000", titles)
        texts = [t.text for t in root.iter(SVG + "text")]
        self.assertIn("Heights", texts)
        self.assertIn("1000", texts)
        gradient = root.find(f"{SVG}linearGradient")
        stops = [stop.get("stop-color") for stop in gradient]
        self.assertGreater(len(stops), 8)
        self.assertEqual([luminance(tuple(int(s[i:i + 2], 16) for i in (1, 3, 5))) for s in stops],
                         sorted(luminance(tuple(int(s[i:i + 2], 16) for i in (1, 3, 5)))
                                for s in stops), "the tint grows lighter with height")
        legend = " ".join(texts)
        self.assertIn("azimuth 315, altitude 45 degrees", legend)
        # A range of 1000 over 32 cells: slopes shaded as if it rose 32 / 4 = 8.
        self.assertIn("steep slopes: the shading flattens them to 1/125 (not the heights) so that "
                      "the relief reads", legend)

    def test_land_below_sea_level_is_tinted_as_sea_with_the_shore_sharp_in_the_bar(self):
        # A ramp from 480 below sea level (west) to 480 above (east), as an
        # ESRI ASCII grid, the one format here that holds negative heights.
        map_path = os.path.join(self.folder, "coast.asc")
        with open(map_path, "w") as file:
            file.write("ncols 33\nnrows 33\nxllcorner 0\nyllcorner 0\ncellsize 1\n")
            file.write("".join(" ".join(str(30 * i - 480) for i in range(33)) + "\n"
                               for _ in range(33)))
        path = os.path.join(self.folder, "coast.svg")
        status, _, err = run(["--heightmap", map_path, "--svg", path], "32\n32\n")
        self.assertEqual(status, 0, err)
        root = ElementTree.parse(path).getroot()
        stops = [(float(stop.get("offset")), tuple(int(stop.get("stop-color")[i:i + 2], 16)
                                                   for i in (1, 3, 5)))
                 for stop in root.find(f"{SVG}linearGradient")]
        blue = lambda rgb: rgb[2] > rgb[0] and rgb[2] > rgb[1]
        shore = [k for k in range(1, len(stops)) if blue(stops[k - 1][1]) != blue(stops[k][1])]
        self.assertEqual(len(shore), 1, stops)
        self.assertEqual(stops[shore[0] - 1][0], stops[shore[0]][0], "a sharp edge")
        self.assertAlmostEqual(stops[shore[0]][0], 0.5)
        self.assertTrue(blue(stops[0][1]) and not blue(stops[-1][1]), stops)
        # A tick at 0, and the shore a thin dark line in the raster, on every
        # row where the heights cross 0 (column 16 of 32) and nowhere else.
        self.assertIn("0", [text for _, text in bar_ticks(root)])
        width, _, pixels = raster_of(next(root.iter(SVG + "image")), self.folder)
        for row in pixels[::37]:
            shore = [x for x, pixel in enumerate(row) if pixel == (26, 38, 89)]
            self.assertTrue(shore and all(abs(x - width / 2) <= 2 for x in shore), shore)
        for renderer, around, _ in self.renders(path):
            self.assertTrue(all(blue(around(x, z)) for x in (3, 9) for z in (9, 23)), renderer)
            self.assertFalse(any(blue(around(x, z)) for x in (23, 29) for z in (9, 23)), renderer)

    def test_a_tiny_range_of_heights_is_shaded_and_no_number_is_inf_or_nan(self):
        # Ramps rising east: 0 to 1e-40 (below a float's normal numbers), and
        # 0 to 1000 scaled by 1e-45, whose exaggerations a float cannot hold,
        # against 0 to 1000 as it is. Their cellsize says metres: the words
        # measure the shaded slopes against the land's, 1 m of samples over
        # 32 cells of 1/32 m each, whatever the height scale.
        def draw(name, high, arguments=()):
            map_path = os.path.join(self.folder, f"{name}.asc")
            with open(map_path, "w") as file:
                file.write("ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                           f"0 {high}\n0 {high}\n")
            path = os.path.join(self.folder, f"{name}.svg")
            status, _, err = run(["--heightmap", map_path, "--svg", path, *arguments], "32\n32\n")
            self.assertEqual(status, 0, err)
            return ElementTree.parse(path).getroot()

        def raster(root):
            return raster_of(next(root.iter(SVG + "image")), self.folder)[2]

        plain = raster(draw("plain-ramp", 1000))
        for name, high, arguments in (("tiny-ramp", "1e-40", ()),
                                      ("scaled-ramp", "1000", ("--height-scale", "1e-45"))):
            with self.subTest(name):
                root = draw(name, high, arguments)
                # Every text and attribute but the raster, the map's folder left out.
                written = [value.replace(self.folder, "") for element in root.iter()
                           for value in [element.text or "", *(v for k, v in element.attrib.items()
                                                               if not k.endswith("href"))]]
                not_numbers = re.compile(r"(?i)(?<![a-z])(inf|nan)(?![a-z])")
                self.assertEqual([text for text in written if not_numbers.search(text)], [])
                texts = list(root.iter(SVG + "text"))
                legend = " ".join(t.text for t in texts)
                words = re.search(r"the shading steepens the slopes (\S+) times \(not the heights\)"
                                  r"|the shading flattens them to 1/(\S+) \(not the heights\)",
                                  legend)
                factor = float(words.group(1)) if words.group(1) else 1 / float(words.group(2))
                # Slopes shaded as if the range rose 32 / 4 cells, each 1/32 m on
                # the ground: 0.25 m over the land's rise in metres; written to 3 digits.
                self.assertAlmostEqual(factor * float(high) / 0.25, 1, delta=0.005)
                # Shaded and tinted as the same ramp of ordinary heights.
                for row, plain_row in zip(raster(root), plain):
                    for pixel, plain_pixel in zip(row, plain_row):
                        self.assertLessEqual(max(abs(a - b) for a, b in zip(pixel, plain_pixel)), 2)

    def test_the_colour_bar_says_the_heights_unit(self):
        # A PGM says nothing of its samples' spacing; an ESRI grid's cellsize
        # says metres, which --height-scale true turns into grid cells.
        cone_texts = [t.text for t in ElementTree.parse(self.pictures["cone"]).getroot()
                      .iter(SVG + "text")]
        self.assertIn("heights in the map's unit", cone_texts)
        map_path = os.path.join(self.folder, "metres.asc")
        with open(map_path, "w") as file:
            file.write("ncols 33\nnrows 33\nxllcorner 0\nyllcorner 0\ncellsize 30\n")
            file.write("".join(" ".join(str(10 * i) for i in range(33)) + "\n" for _ in range(33)))
        for arguments, unit in (((), "metres"), (("--height-scale", "true"), "heights in grid cells"),
                                (("--height-scale", "2"),
                                 "the map's heights times the height scale")):
            with self.subTest(unit=unit):
                path = os.path.join(self.folder, "metres.svg")
                status, _, err = run(["--heightmap", map_path, "--svg", path, *arguments],
                                     "32\n32\n")
                self.assertEqual(status, 0, err)
                texts = [t.text for t in ElementTree.parse(path).getroot().iter(SVG + "text")]
                self.assertIn(unit, texts)

    def test_flat_land_is_said_to_be_flat(self):
        root = ElementTree.parse(self.pictures["flat"]).getroot()
        legend = [t.text for t in root.iter(SVG + "text")]
        self.assertIn("Shaded relief: the land drawn is flat", legend)
        self.assertIn("and has nothing to shade", legend)
        self.assertFalse([line for line in legend if "the shading" in line], legend)

    def test_the_caption_names_the_map_escaped(self):
        path = self.draw("named", cone, map_name="a&b<c>\x01.pgm")
        subprocess.run(["xmllint", "--noout", path], check=True)
        root = ElementTree.parse(path).getroot()
        caption = " ".join(t.text for t in root.iter(SVG + "text") if t.get("class") == "caption")
        self.assertIn("Heights from the heightmap '" + self.folder, caption)
        self.assertIn("/a&b<c>\\x01.pgm', 33 x 33 samples: 0 to 1000 here.", caption)

    def test_a_part_shows_its_own_land_and_heights(self):
        # Node 2 of the ramp: the first quarter of the root's first, columns 0 to 8.
        path = self.draw("ramp-part", lambda i, j: 30 * i, arguments=("--svg-node", "2"))
        root = ElementTree.parse(path).getroot()
        caption = " ".join(t.text for t in root.iter(SVG + "text") if t.get("class") == "caption")
        self.assertIn(": 0 to 240 here.", caption)
        # Its raster: a pixel per drawn pixel at least, west darker than east.
        image = next(root.iter(SVG + "image"))
        width, height, pixels = raster_of(image, self.folder)
        self.assertGreaterEqual(width, float(image.get("width")))
        self.assertGreaterEqual(height, float(image.get("height")))
        for row in pixels[::50]:
            self.assertEqual(row, pixels[0], "a ramp from west to east is the same on every row")
            self.assertLess(luminance(row[0]), luminance(row[-1]))
        # Its bar spans the whole tree's heights, 0 to 960, and marks the
        # part's, 0 to 240, above it.
        ticks = bar_ticks(root)
        self.assertEqual([text for _, text in ticks], ["0", "200", "400", "600", "800"])
        (at_0, _), (at_200, _) = ticks[:2]
        mark = next(line for line in root.iter(SVG + "line") if line.get("class") == "range")
        self.assertAlmostEqual(float(mark.get("x1")), at_0, delta=0.02)
        self.assertAlmostEqual(float(mark.get("x2")), at_0 + 1.2 * (at_200 - at_0), delta=0.02)
        self.assertIn("above the bar: this part's heights", [t.text for t in root.iter(SVG + "text")])

    def test_a_parts_tint_of_a_height_is_the_whole_pictures(self):
        # Stairs rising east, flat 8 columns each: 0, 250, 500, 750, 1000 in the last
        # column. Parts: node 2 (columns 0 to 8, rows 0 to 8, heights 0 to 250)
        # and node 7, the next on its level (columns 8 to 16, 250 to 500). Where they are flat, the light is the same
        # whatever the exaggeration, so the colours are the tint's alone.
        stairs = lambda i, j: 250 * (i // 8)
        whole = raster_of(next(ElementTree.parse(self.draw("stairs", stairs)).getroot()
                               .iter(SVG + "image")), self.folder)
        for node, first_column in ((2, 0), (7, 8)):
            with self.subTest(node=node):
                part = raster_of(next(ElementTree.parse(
                    self.draw(f"stairs-{node}", stairs, arguments=("--svg-node", str(node))))
                    .getroot().iter(SVG + "image")), self.folder)
                for column in (first_column + 2, first_column + 5):  # flat, clear of the steps
                    for row in (1, 4, 6):
                        seen = part[2][int((row + 0.5) * part[1] / 8)][int((column - first_column
                                                                           + 0.5) * part[0] / 8)]
                        there = whole[2][int((row + 0.5) * whole[1] / 32)][int((column + 0.5) *
                                                                              whole[0] / 32)]
                        self.assertEqual(seen, there, (column, row))

    def test_a_large_rough_map_keeps_the_relief_and_picture_small(self):
        # Every sample unlike its neighbours, the worst case for the encoder:
        # the raster halves its resolution until its PNG is under 3,000,000
        # bytes, and the caption says so.
        import random
        generator = random.Random(28)
        map_path = os.path.join(self.folder, "rough.pgm")
        write_pgm(map_path, 257, lambda i, j: generator.randrange(1001))
        for node in (0, 1):
            with self.subTest(node=node):
                path = os.path.join(self.folder, f"rough-{node}.svg")
                status, _, err = run(["--heightmap", map_path, "--svg", path, "--svg-node",
                                      str(node)], "8192\n8192\n")
                self.assertEqual(status, 0, err)
                self.assertLess(os.path.getsize(path), 5_000_000)
                root = ElementTree.parse(path).getroot()
                image = next(root.iter(SVG + "image"))
                png = base64.b64decode(image.get("{http://www.w3.org/1999/xlink}href")
                                       .split(",", 1)[1])
                self.assertLess(len(png), 3_000_000)
                width = struct.unpack(">I", png[16:20])[0]
                caption = " ".join(t.text for t in root.iter(SVG + "text")
                                   if t.get("class") == "caption")
                if width < int(float(image.get("width"))):
                    self.assertIn(f"The relief is drawn at 1/{1000 // width} of the picture's "
                                  f"resolution ({width} x {width} pixels)", caption)
                else:
                    self.assertNotIn("The relief is drawn at", caption)

    def test_same_bytes_on_every_run(self):
        again = self.draw("cone-again", cone, map_name="cone.pgm")
        with open(again, "rb") as first, open(self.pictures["cone"], "rb") as second:
            self.assertEqual(first.read(), second.read())


def wcag_luminance(rgb):
    """WCAG 2's relative luminance of an sRGB colour, 0 to 1."""
    def linear(value):
        v = value / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2])


def contrast(a, b):
    la, lb = sorted((wcag_luminance(a), wcag_luminance(b)))
    return (lb + 0.05) / (la + 0.05)


class RealMap(unittest.TestCase):
    """The README's pictures of the Jacksboro fault's DEM, looked at as a
    person looks at them: the land not hidden by ids, every level's outline
    seen on valleys and ridges alike, a colour bar to read, and the whole
    picture in a laptop's browser window."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import real_map_pictures
        try:
            import numpy  # noqa: F401
        except ImportError:
            raise unittest.SkipTest("numpy (Debian: python3-numpy) is missing")
        if real_map_pictures.archive() is None:
            raise unittest.SkipTest("the Jacksboro fault's DEM (Debian: python-matplotlib-data) "
                                    "is missing")
        cls.folder = tempfile.mkdtemp(prefix="tq-real-map-")
        cls.paths = real_map_pictures.write_pictures(PROGRAM, cls.folder, real_map_pictures.PICTURES)
        # The camera's picture, whose legend and caption are the longest.
        cls.camera_paths = real_map_pictures.write_pictures(PROGRAM, cls.folder,
                                                            real_map_pictures.CAMERA_PICTURES)
        cls.widths = TextWidths(12)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    # The renderers and the windows the pictures are looked at in: at their
    # own size, and fitted to a laptop's browser window.
    RENDERERS = (("rsvg-convert", render_with_rsvg), ("chromium", render_with_chromium))
    WINDOW = (1280, 800)

    def renderings(self):
        """(names, path, render, window) for each picture, renderer and size,
        the names for the subtest that looks at it."""
        for path in self.paths:
            root = ElementTree.parse(path).getroot()
            for renderer, render in self.RENDERERS:
                for size_name, window in (("natural", natural_size(root)),
                                          ("1280 x 800", self.WINDOW)):
                    names = {"picture": os.path.basename(path), "renderer": renderer,
                             "size": size_name}
                    yield names, path, render, window

    def land_under_labels(self, path, renderer, window):
        """The share of the land's pixels (the drawn root's rectangle as
        rendered) that the labels change: the picture rendered as written and
        without its label boxes and texts, compared pixel by pixel."""
        root = ElementTree.parse(path).getroot()
        land = max((tuple(float(r.get(k)) for k in ("x", "y", "width", "height"))
                    for r in root.iter(SVG + "rect") if r.find(SVG + "title") is not None),
                   key=lambda box: box[2] * box[3])
        with open(path, encoding="utf-8") as file:
            text = file.read()
        bare = re.sub(r'<rect class="tag"[^>]*/>\n', "", text)
        bare = re.sub(r'<text class="label"[^>]*>[^<]*</text>\n', "", bare)
        self.assertNotIn('class="tag"', bare)
        self.assertNotIn('class="label"', bare)
        renders = []
        for svg in (text, bare):
            folder = tempfile.mkdtemp(dir=self.folder)
            copy = os.path.join(folder, "picture.svg")
            with open(copy, "w", encoding="utf-8") as file:
                file.write(svg)
            width, height, pixels = read_png(renderer(copy, window, folder))
            renders.append(pixels)
        scale, left, top = fitted(natural_size(root), (width, height))
        x, y, w, h = land
        columns = range(math.ceil(left + x * scale), math.floor(left + (x + w) * scale))
        rows = range(math.ceil(top + y * scale), math.floor(top + (y + h) * scale))
        changed = sum(renders[0][py][px][:3] != renders[1][py][px][:3]
                      for py in rows for px in columns)
        return changed / (len(rows) * len(columns))

    def test_ids_cover_at_most_a_tenth_of_the_land(self):
        for names, path, render, window in self.renderings():
            with self.subTest(**names):
                share = self.land_under_labels(path, render, window)
                self.assertGreater(share, 0)  # the labels are drawn over the land
                self.assertLessEqual(share, 0.10)

    def outline_contrasts(self, path, renderer, window):
        """The weakest contrast found on each level's outline, {level: (worst,
        points under 3:1, points sampled)}, rendered in a window: along each
        level's own lines (those no upper level draws over), down and across,
        at points clear of every crossing line and label, on each side the best
        contrast of the line's pixels (its colour and its casing, as far as
        the outer casing stroke reaches) against the relief just past them."""
        root = ElementTree.parse(path).getroot()
        style = root.find(SVG + "style").text
        casings = {int(level) for level in re.findall(r"\.l(\d+)-outer \{", style)}
        node_rects = {}
        for group in root.iter(SVG + "g"):
            if not re.fullmatch(r"l\d+", group.get("class") or ""):
                continue
            for rect in group:
                if rect.tag == SVG + "rect" and rect.find(SVG + "title") is not None:
                    node_rects.setdefault(int(group.get("class")[1:]), []).append(
                        tuple(float(rect.get(k)) for k in ("x", "y", "width", "height")))
        self.assertEqual(sorted(casings), sorted(node_rects))
        # Each level's outer casing bands as drawn, down and across: (from,
        # start, to, end), from and to across the line, start and end along it.
        bands = {}
        for path_element in root.iter(SVG + "path"):
            outer = re.fullmatch(r"l(\d+)-outer", path_element.get("class") or "")
            if outer:
                d = path_element.get("d")
                level = bands.setdefault(int(outer[1]), {"down": [], "across": []})
                level["down"] += [tuple(map(float, m)) for m in
                                  re.findall(r"M([-\d.]+) ([-\d.]+)H([-\d.]+)V([-\d.]+)", d)]
                level["across"] += [(a, b, e, c) for b, a, e, c in
                                    (tuple(map(float, m)) for m in re.findall(
                                        r"M([-\d.]+) ([-\d.]+)V([-\d.]+)H([-\d.]+)", d))]
        tags = [tuple(float(r.get(k)) for k in ("x", "y", "width", "height"))
                for r in root.iter(SVG + "rect") if r.get("class") == "tag"]
        folder = tempfile.mkdtemp(dir=self.folder)
        width, height, pixels = read_png(renderer(path, window, folder))
        scale, left, top = fitted(natural_size(root), (width, height))
        # The lines down, then those across as lines down of the picture
        # turned over its diagonal.
        turned = [list(column) for column in zip(*pixels)]
        flip = lambda box: (box[1], box[0], box[3], box[2])
        found = {}
        for name, seen, rects, labels, place in (
                ("down", pixels, node_rects, tags, (scale, left, top)),
                ("across", turned, {level: [flip(r) for r in rects]
                                    for level, rects in node_rects.items()},
                 [flip(t) for t in tags], (scale, top, left))):
            lines = {level: kinds["down" if name == "down" else "across"]
                     for level, kinds in bands.items()}
            crossing = {level: kinds["across" if name == "down" else "down"]
                        for level, kinds in bands.items()}
            for level, result in self.contrasts_down(seen, rects, labels, lines, crossing,
                                                     place).items():
                worst, under, sampled = found.get(level, (21, 0, 0))
                found[level] = (min(worst, result[0]), under + result[1], sampled + result[2])
        return found

    def contrasts_down(self, pixels, node_rects, tags, bands, crossing, place):
        """outline_contrasts along each level's lines down (x fixed), the
        picture drawn at `place` (scale, left, top) in the pixels."""
        scale, left, top = place
        to_x = lambda x: left + x * scale
        to_y = lambda y: top + y * scale
        # The pixels a band from `a` to `b` of the picture touches.
        touched = lambda a, b, to: (math.floor(to(a)), math.ceil(to(b)))

        def band_of(x, lo, hi, of):
            """The outer casing's band across the line at x running from lo to hi."""
            held = [(a, b) for a, start, b, end in of
                    if a < x < b and start <= lo and hi <= end]
            self.assertEqual(len(held), 1, f"the casing's band at {x}")
            return held[0]

        grid = node_rects[min(node_rects)][0]
        # Every line across, with its casing, to keep clear of.
        across = [touched(a, b, to_y) for level in crossing for a, start, b, end in crossing[level]
                  if start <= grid[0] and grid[0] + grid[2] <= end]
        found = {}
        for level in sorted(node_rects):
            upper = {round(v, 2) for lv, rects in node_rects.items() if lv < level
                     for (x, y, w, h) in rects for v in (x, x + w)}
            worst, under, sampled = 21, 0, 0
            for (x, y, w, h) in node_rects[level]:
                if round(x, 2) in upper:
                    continue  # drawn over by an upper level
                first, end = touched(*band_of(x, y, y + h, bands[level]), to_x)
                # 64 rows down the grid, 4 between each two of the deepest
                # level's lines (16 down the grid).
                for py in (int(to_y(grid[1] + grid[3] * (k + 0.5) / 64)) for k in range(64)):
                    if not to_y(y) < py < to_y(y + h) or any(a - 3 <= py < b + 3
                                                             for a, b in across):
                        continue
                    if any(to_x(tx) - 4 < to_x(x) < to_x(tx + tw) + 4 and
                           to_y(ty) - 4 < py < to_y(ty + th) + 4 for tx, ty, tw, th in tags):
                        continue
                    line = [pixels[py][px][:3] for px in range(first, end)]
                    # Two pixels clear of the casing's edge, where it may blend.
                    for side in (first - 2, end + 1):
                        beside = pixels[py][side][:3]
                        best = max(contrast(pixel, beside) for pixel in line)
                        worst = min(worst, best)
                        under += best < 3
                        sampled += 1
            found[level] = (worst, under, sampled)
        return found

    def test_every_levels_outline_stands_out_from_the_relief_beside_it(self):
        # On each side, the line's colour or a casing stroke differs from the
        # relief just past the casing by WCAG's 3:1 for graphics, at the
        # picture's size and fitted to a laptop's window, in both renderers.
        for names, path, render, window in self.renderings():
            with self.subTest(**names):
                found = self.outline_contrasts(path, render, window)
                for level, (worst, under, sampled) in sorted(found.items()):
                    self.assertGreater(sampled, 8, f"level {level}")
                    self.assertGreaterEqual(worst, 3, f"level {level}: {under} of {sampled} "
                                            f"points under 3:1, {worst:.2f}:1 at worst")

    def test_the_colour_bar_has_round_ticks_in_metres(self):
        for path in self.paths:
            root = ElementTree.parse(path).getroot()
            ticks = bar_ticks(root)
            values = [float(text) for _, text in ticks]
            self.assertGreaterEqual(len(values), 4)
            self.assertLessEqual(len(values), 8)
            step = values[1] - values[0]
            mantissa = step / 10 ** int(f"{step:e}".split("e")[1])
            self.assertIn(round(mantissa, 9), (1, 2, 5))
            for value, after in zip(values, values[1:]):
                self.assertAlmostEqual(after - value, step, places=6)
                self.assertAlmostEqual(value / step, round(value / step), places=6)
            self.assertEqual([text for _, text in ticks],
                             ["300", "400", "500", "600", "700", "800", "900", "1000"])
            xs = [x for x, _ in ticks]
            self.assertGreaterEqual(min(b - a for a, b in zip(xs, xs[1:])), 40)
            self.assertIn("metres", [t.text for t in root.iter(SVG + "text")])

    def test_a_laptops_browser_window_shows_the_legend_and_the_caption_whole(self):
        window = self.WINDOW
        for path in self.paths + self.camera_paths:
            root = ElementTree.parse(path).getroot()
            scale, left, top = fitted(natural_size(root), window)
            folder = tempfile.mkdtemp(dir=self.folder)
            _, _, pixels = read_png(render_with_chromium(path, window, folder))
            texts = [t for t in root.iter(SVG + "text")
                     if t.get("class") in (None, "tick", "caption")]
            for text in texts:
                x, y, w = float(text.get("x")), float(text.get("y")), self.widths(text.text)
                x -= w / 2 if text.get("class") == "tick" else 0
                box = (left + x * scale, top + (y - 12) * scale, left + (x + w) * scale,
                       top + (y + 4) * scale)
                self.assertTrue(0 <= box[0] and box[2] <= window[0] and 0 <= box[1] and
                                box[3] <= window[1], f"{text.text!r} at {box}")
            # Drawn there: the caption's last line and the legend's last line show dark text.
            for text in (texts[-1], [t for t in texts if t.get("class") is None][-1]):
                x, y = float(text.get("x")), float(text.get("y"))
                dark = [pixels[py][px] for py in range(int(top + (y - 10) * scale),
                                                       int(top + y * scale) + 1)
                        for px in range(int(left + x * scale), int(left + (x + 60) * scale))
                        if luminance(pixels[py][px][:3]) < 100]
                self.assertTrue(dark, f"{text.text!r} is not seen")


def selection_key(root):
    """Each selected level's fill colour and opacity, from the style sheet: {level: (rgb, opacity)}."""
    style = root.find(SVG + "style").text
    return {int(level): (tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4)), float(opacity))
            for level, colour, opacity in
            re.findall(r"\.sel-(\d+) \{ fill: #([0-9a-f]{6}); fill-opacity: ([0-9.]+);", style)}


def drawn_levels(csv_path):
    """The selection as the node table gives it: (level, x0, z0, x1, z1, quarters) of each
    node that draws some of its quarters."""
    with open(csv_path) as file:
        header = file.readline().strip().split(",")
        rows = [dict(zip(header, line.strip().split(","))) for line in file]
    return [(int(r["level"]), float(r["x0"]), float(r["z0"]), float(r["x1"]), float(r["z1"]),
             int(r["quarters"])) for r in rows if int(r["quarters"]) != 0]


def level_drawn_at(drawn, x, z):
    """The level that the table says draws at (x, z) in cells, or None."""
    for level, x0, z0, x1, z1, quarters in drawn:
        if x0 < x < x1 and z0 < z < z1:
            quarter = (x > (x0 + x1) / 2) + 2 * (z > (z0 + z1) / 2)
            if quarters >> quarter & 1:
                return level
    return None


def land_only(path, folder, with_fills):
    """A copy of the picture holding only the ground, the relief and, `with_fills`,
    the selection's fills: no outline, label, mesh or mark over them."""
    ElementTree.register_namespace("", SVG[1:-1])
    ElementTree.register_namespace("xlink", "http://www.w3.org/1999/xlink")
    tree = ElementTree.parse(path)
    root = tree.getroot()
    for element in list(root):
        kind = element.get("class") or ""
        keep = (element.tag in (SVG + "style", SVG + "title", SVG + "defs", SVG + "image") or
                (element.tag == SVG + "rect" and kind == "outline") or
                (with_fills and element.tag == SVG + "path" and
                 re.fullmatch(r"sel-(\d+|culled)", kind)))
        if not keep:
            root.remove(element)
    copy = os.path.join(folder, ("fills-" if with_fills else "land-") + os.path.basename(path))
    tree.write(copy, xml_declaration=True, encoding="UTF-8")
    return copy


class SelectionPicture(unittest.TestCase):
    """With --camera, the selection drawn over the land of a cone on a 64 x 64
    grid, for a camera low over its north-east corner looking south-west, as
    both renderers draw it, against the node table of the same run; its cells
    span 100 pixels, so that the small grid is drawn at several levels."""

    CAMERA = ("62,1,2", "2,0,62")

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tq-selection-")
        cls.map = os.path.join(cls.folder, "cone.pgm")
        write_pgm(cls.map, 33, cone)
        cls.path, cls.table = cls.draw("corner", *cls.CAMERA)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    @classmethod
    def draw(cls, name, camera, look_at):
        path = os.path.join(cls.folder, f"{name}.svg")
        table = os.path.join(cls.folder, f"{name}.csv")
        status, _, err = run(["--heightmap", cls.map, "--height-scale", "0.01", "--camera", camera,
                              "--look-at", look_at, "--cell-pixels", "100", "--svg", path,
                              "--nodes", table], "64\n64\n")
        assert status == 0, err
        return path, table

    def grid_place(self, root):
        """The grid's left, top and pixels a cell."""
        node0 = next(r for r in root.iter(SVG + "rect") if r.find(SVG + "title") is not None
                     and r.find(SVG + "title").text.startswith("node 0,"))
        return float(node0.get("x")), float(node0.get("y")), float(node0.get("width")) / 64

    def renders(self, path):
        root = ElementTree.parse(path).getroot()
        size = natural_size(root)
        for renderer, render in (("rsvg-convert", render_with_rsvg),
                                 ("chromium", render_with_chromium)):
            folder = tempfile.mkdtemp(dir=self.folder)
            yield renderer, read_png(render(path, size, folder))[2]

    def test_fills_give_the_level_the_node_table_draws_at_each_point(self):
        # Every 2 x 2 cells' middle, a cell from any quarter's edge: the fill
        # taken out of the colour seen over the land alone is the colour of
        # the level that the table says draws there.
        root = ElementTree.parse(self.path).getroot()
        key = selection_key(root)
        left, top, cell = self.grid_place(root)
        drawn = drawn_levels(self.table)
        levels_seen = set()
        renders = {which: dict(self.renders(land_only(self.path, self.folder, which)))
                   for which in (True, False)}
        for renderer in renders[True]:
            filled, land = renders[True][renderer], renders[False][renderer]
            for x in range(1, 64, 2):
                for z in range(1, 64, 2):
                    level = level_drawn_at(drawn, x, z)
                    if level is None:
                        continue
                    px, py = int(left + x * cell), int(top + z * cell)
                    seen, under = filled[py][px][:3], land[py][px][:3]
                    distances = {}
                    for candidate, (colour, opacity) in key.items():
                        fill = [(s - (1 - opacity) * u) / opacity for s, u in zip(seen, under)]
                        distances[candidate] = max(abs(f - c) for f, c in zip(fill, colour))
                    nearest = min(distances, key=distances.get)
                    self.assertEqual(nearest, level, f"{renderer} at {x}, {z}: {distances}")
                    self.assertLess(distances[level], 8, f"{renderer} at {x}, {z}")
                    levels_seen.add(level)
        self.assertGreaterEqual(len(levels_seen), 3)

    def test_a_camera_low_over_a_corner_draws_fine_levels_near_it_and_coarse_far(self):
        drawn = drawn_levels(self.table)
        near = level_drawn_at(drawn, 61, 3)
        far = level_drawn_at(drawn, 5, 59)
        deepest = max(level for level, *_ in drawn)
        self.assertEqual(near, deepest)
        self.assertEqual(deepest, 4)  # the leaves of a 64 x 64 tree
        self.assertLessEqual(far, 1)
        # Levels grow no finer away from the camera, along the diagonal.
        along = [level_drawn_at(drawn, 63 - t, 1 + t) for t in range(0, 62, 2)]
        along = [level for level in along if level is not None]
        self.assertEqual(along, sorted(along, reverse=True))

    def test_the_reliefs_shading_still_reads_under_the_fills(self):
        # The cone's lit north-west flank and its shaded south-east one, the
        # same distance from the camera, under the same fill.
        drawn = drawn_levels(self.table)
        self.assertEqual(level_drawn_at(drawn, 18, 18), level_drawn_at(drawn, 46, 46))
        self.assertIsNotNone(level_drawn_at(drawn, 18, 18))
        root = ElementTree.parse(self.path).getroot()
        left, top, cell = self.grid_place(root)
        for renderer, pixels in self.renders(self.path):
            def around(x, z):
                cx, cy = int(left + x * cell), int(top + z * cell)
                patch = sorted((pixels[y][px][:3] for y in range(cy - 7, cy + 8)
                                for px in range(cx - 7, cx + 8)), key=luminance)
                return luminance(patch[len(patch) // 2])
            self.assertGreater(around(18, 18), around(46, 46) + 10, renderer)

    def camera_mark(self, root):
        """The camera's circle over the grid (not the legend's)."""
        left, top, cell = self.grid_place(root)
        marks = [c for c in root.iter(SVG + "circle") if c.get("class") == "sel-camera"
                 and float(c.get("cx")) <= left + 64 * cell + 1]
        self.assertEqual(len(marks), 1)
        return float(marks[0].get("cx")), float(marks[0].get("cy"))

    def assert_mark_drawn(self, path, x, y):
        # White inside its black ring, in both renderers.
        for renderer, pixels in self.renders(path):
            self.assertGreater(luminance(pixels[round(y)][round(x)][:3]), 240, renderer)
            ring = [luminance(pixels[round(y)][round(x + dx)][:3]) for dx in (-6, 6)]
            self.assertLess(min(ring), 60, renderer)

    def test_the_camera_is_marked_where_it_is(self):
        root = ElementTree.parse(self.path).getroot()
        left, top, cell = self.grid_place(root)
        x, y = self.camera_mark(root)
        self.assertAlmostEqual(x, left + 62 * cell, delta=0.01)
        self.assertAlmostEqual(y, top + 2 * cell, delta=0.01)
        self.assert_mark_drawn(self.path, x, y)

    def test_a_camera_beyond_the_grid_is_marked_on_its_edge_pointing_to_it(self):
        path, _ = self.draw("beyond", "100,20,-30", "32,0,32")
        root = ElementTree.parse(path).getroot()
        left, top, cell = self.grid_place(root)
        right = left + 64 * cell
        x, y = self.camera_mark(root)
        # On the line from the grid's middle (32, 32) to the camera (100, -30),
        # where it leaves the grid: through its right edge.
        self.assertAlmostEqual(x, right, delta=0.01)
        self.assertAlmostEqual(y, top + (32 - 32 * 62 / 68) * cell, delta=0.01)
        self.assert_mark_drawn(path, x, y)
        # Its pointer reaches out beyond the edge, towards the camera.
        tips = [float(n) for p in root.iter(SVG + "path") if p.get("class") == "sel-pointer"
                for n in re.findall(r"M([0-9.]+) ", p.get("d"))]
        self.assertTrue(any(tip > right + 10 for tip in tips), tips)
        caption = " ".join(t.text for t in root.iter(SVG + "text") if t.get("class") == "caption")
        self.assertIn("The camera lies beyond the grid: it is marked on the edge", caption)


def srgb_linear(value):
    value /= 255
    return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4


def linear_srgb(value):
    value = min(1.0, max(0.0, value))
    return 255 * (12.92 * value if value <= 0.0031308 else 1.055 * value ** (1 / 2.4) - 0.055)


def cielab(rgb):
    """CIELAB (D65) of an sRGB colour."""
    r, g, b = (srgb_linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883
    f = [t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116 for t in (x, y, z)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def ciede2000(lab1, lab2):
    """The CIEDE2000 colour difference, as Sharma, Wu and Dalal (2005) write its formula."""
    (l1, a1, b1), (l2, a2, b2) = lab1, lab2
    c_mean = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360 if c1 else 0
    h2 = math.degrees(math.atan2(b2, a2)) % 360 if c2 else 0
    dh = 0 if c1 * c2 == 0 else (h2 - h1 + 180) % 360 - 180 if abs(h2 - h1) != 180 else h2 - h1
    d_big_h = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    l_mean, c_mean = (l1 + l2) / 2, (c1 + c2) / 2
    if c1 * c2 == 0:
        h_mean = h1 + h2
    elif abs(h1 - h2) <= 180:
        h_mean = (h1 + h2) / 2
    else:
        h_mean = (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(h_mean - 30)) + 0.24 * math.cos(math.radians(2 * h_mean))
         + 0.32 * math.cos(math.radians(3 * h_mean + 6)) - 0.20 * math.cos(math.radians(4 * h_mean - 63)))
    s_l = 1 + 0.015 * (l_mean - 50) ** 2 / math.sqrt(20 + (l_mean - 50) ** 2)
    s_c, s_h = 1 + 0.045 * c_mean, 1 + 0.015 * c_mean * t
    r_t = (-math.sin(math.radians(60 * math.exp(-((h_mean - 275) / 25) ** 2)))
           * 2 * math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    dl, dc, dh = (l2 - l1) / s_l, (c2 - c1) / s_c, d_big_h / s_h
    return math.sqrt(dl * dl + dc * dc + dh * dh + r_t * dc * dh)


# Machado, Oliveira and Fernandes (2009): the full deficiencies, on linear RGB.
DEFICIENCIES = {
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}


def as_seen_with(rgb, deficiency):
    linear = [srgb_linear(c) for c in rgb]
    return tuple(linear_srgb(sum(m * v for m, v in zip(row, linear)))
                 for row in DEFICIENCIES[deficiency])


def svg_segments(root, kind):
    """The straight segments of the paths of class `kind`, written as M x y L x y."""
    return [tuple(float(n) for n in m) for p in root.iter(SVG + "path") if p.get("class") == kind
            for m in re.findall(r"M([-0-9.e]+) ([-0-9.e]+)L([-0-9.e]+) ([-0-9.e]+)", p.get("d"))]


def distance_to_segment(x, y, segment):
    x1, y1, x2, y2 = segment
    dx, dy = x2 - x1, y2 - y1
    t = max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(x - x1 - t * dx, y - y1 - t * dy)


class SelectionDebugView(unittest.TestCase):
    """With --camera, the picture as a level-of-detail debug view, against the
    files of the same run (--selected, --mesh) and geometry worked out here:
    the levels told apart by their fills, the mesh's triangles drawn, the
    view's footprint on the ground."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tq-debug-view-")
        cls.map = os.path.join(cls.folder, "cone.pgm")
        write_pgm(cls.map, 33, cone)
        cls.runs = {}
        for name, arguments, size in (
                ("corner", ["--heightmap", cls.map, "--height-scale", "0.01", "--camera", "62,1,2",
                            "--look-at", "2,0,62", "--cell-pixels", "100"], "64\n64\n"),
                ("down", ["--camera", "20,10,24", "--look-at", "20,0,24", "--view-distance",
                          "1000"], "64\n64\n"),
                ("low", ["--camera", "10,4,60", "--look-at", "40,0,20", "--view-distance", "60"],
                 "64\n64\n"),
                ("wide", ["--camera", "300,40,500", "--look-at", "700,0,300"], "1024\n1024\n")):
            files = {kind: os.path.join(cls.folder, f"{name}.{kind}") for kind in ("svg", "csv", "glb")}
            status, _, err = run(arguments + ["--svg", files["svg"], "--selected", files["csv"],
                                              "--mesh", files["glb"]], size)
            assert status == 0, err
            cls.runs[name] = files

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def root(self, name):
        return ElementTree.parse(self.runs[name]["svg"]).getroot()

    renders = SelectionPicture.renders

    def grid_place(self, root, cells):
        node0 = next(r for r in root.iter(SVG + "rect") if r.find(SVG + "title") is not None
                     and r.find(SVG + "title").text.startswith("node 0,"))
        return float(node0.get("x")), float(node0.get("y")), float(node0.get("width")) / cells

    def test_the_formula_gives_sharmas_differences(self):
        for lab1, lab2, expected in (((50, 2.6772, -79.7751), (50, 0, -82.7485), 2.0425),
                                     ((50, 2.5, 0), (73, 25, -18), 27.1492),
                                     ((50, 2.49, -0.001), (50, -2.49, 0.0011), 7.2195),
                                     ((60.2574, -34.0099, 36.2677), (60.4626, -34.1751, 39.4387),
                                      1.2644)):
            self.assertAlmostEqual(ciede2000(lab1, lab2), expected, places=4)

    def test_neighbouring_levels_fills_are_15_apart_as_seen_and_under_each_deficiency(self):
        # The fills of every level some picture here draws, and the mesh's
        # materials, which take the same colours in linear light.
        def srgb(linear):
            return 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055

        fills = {}
        for name, files in self.runs.items():
            for level, (rgb, _) in selection_key(self.root(name)).items():
                self.assertEqual(fills.setdefault(level, rgb), rgb, "a level's colour everywhere")
            with open(files["glb"], "rb") as file:
                data = file.read()
            gltf = json.loads(data[20:20 + struct.unpack_from("<I", data, 12)[0]])
            for primitive in gltf["meshes"][0]["primitives"]:
                colour = gltf["materials"][primitive["material"]]["pbrMetallicRoughness"]
                rgb = tuple(round(255 * srgb(c)) for c in colour["baseColorFactor"][:3])
                self.assertEqual(fills[primitive["extras"]["level"]], rgb, name)
        self.assertGreaterEqual(len(fills), 8)
        for level in fills:
            if level + 1 not in fills:
                continue
            for seen in (None,) + tuple(DEFICIENCIES):
                a, b = ((c if seen is None else as_seen_with(c, seen)) for c in
                        (fills[level], fills[level + 1]))
                self.assertGreaterEqual(ciede2000(cielab(a), cielab(b)), 15,
                                        f"levels {level} and {level + 1}, {seen or 'as seen'}")

    def test_along_a_line_from_the_camera_each_fill_is_the_level_selected_there(self):
        # From the camera (62, 2) towards the south-west corner, each cell's
        # fill taken out of the land under it, at the picture's size in both
        # renderers and in a 1280 x 800 browser window.
        files = self.runs["corner"]
        root = self.root("corner")
        key = selection_key(root)
        left, top, cell = self.grid_place(root, 64)
        drawn = drawn_levels(files["csv"])
        size = natural_size(root)
        folder = tempfile.mkdtemp(dir=self.folder)
        for renderer, render, window in (("rsvg-convert", render_with_rsvg, size),
                                         ("chromium", render_with_chromium, size),
                                         ("chromium", render_with_chromium, (1280, 800))):
            scale, dx, dy = fitted(size, window)
            filled = read_png(render(land_only(files["svg"], folder, True), window, folder))[2]
            land = read_png(render(land_only(files["svg"], folder, False), window, folder))[2]
            seen_levels = []
            for t in range(1, 60):
                x, z = 62.5 - t, 2.5 + t
                level = level_drawn_at(drawn, x, z)
                if level is None:
                    continue
                px, py = int(dx + (left + x * cell) * scale), int(dy + (top + z * cell) * scale)
                seen, under = filled[py][px][:3], land[py][px][:3]
                distances = {}
                for candidate, (colour, opacity) in key.items():
                    fill = [(s - (1 - opacity) * u) / opacity for s, u in zip(seen, under)]
                    distances[candidate] = max(abs(f - c) for f, c in zip(fill, colour))
                self.assertEqual(min(distances, key=distances.get), level,
                                 f"{renderer} {window} at {x}, {z}: {distances}")
                seen_levels.append(level)
            self.assertGreaterEqual(len(set(seen_levels)), 3, renderer)
            self.assertEqual(seen_levels, sorted(seen_levels, reverse=True))

    def test_the_drawn_triangles_are_the_mesh_files(self):
        # Each edge of each level's triangles in --mesh lies on a line drawn in
        # its level's class, and each line drawn ends at the mesh's vertices.
        for name in ("corner", "low"):
            files, root = self.runs[name], self.root(name)
            left, top, cell = self.grid_place(root, 64)
            with open(files["glb"], "rb") as file:
                data = file.read()
            json_length = struct.unpack_from("<I", data, 12)[0]
            gltf = json.loads(data[20:20 + json_length])
            binary = data[20 + json_length + 8:]

            def accessor(index, width):
                item = gltf["accessors"][index]
                code = {5121: "B", 5123: "H", 5125: "I", 5126: "f"}[item["componentType"]]
                view = gltf["bufferViews"][item["bufferView"]]
                count = item["count"] * width
                return struct.unpack_from(f"<{count}{code}", binary, view["byteOffset"])

            primitives = gltf["meshes"][0]["primitives"]
            positions = accessor(primitives[0]["attributes"]["POSITION"], 3)
            points = [(left + positions[3 * i] * cell, top + positions[3 * i + 2] * cell)
                      for i in range(len(positions) // 3)]
            checked = 0
            for primitive in primitives:
                level = primitive["extras"]["level"]
                lines = svg_segments(root, f"sel-mesh-{level}")
                self.assertTrue(lines, f"{name}: level {level} drawn")
                indices = accessor(primitive["indices"], 1)
                for t in range(0, len(indices), 3):
                    for a, b in ((0, 1), (1, 2), (2, 0)):
                        (x1, y1), (x2, y2) = points[indices[t + a]], points[indices[t + b]]
                        for f in (0.25, 0.5, 0.75):
                            x, y = x1 + (x2 - x1) * f, y1 + (y2 - y1) * f
                            self.assertLess(min(distance_to_segment(x, y, s) for s in lines), 0.02,
                                            f"{name}: level {level}'s edge at {x}, {y}")
                        checked += 1
                for x1, y1, x2, y2 in lines:
                    for end in ((x1, y1), (x2, y2)):
                        self.assertLess(min(math.dist(end, c) for c in points), 0.01, (name, end))
            self.assertGreater(checked, 1000)

    def test_the_node_the_seam_warning_names_is_outlined_labelled_and_keyed(self):
        root = self.root("corner")
        caption = " ".join(t.text for t in root.iter(SVG + "text") if t.get("class") == "caption")
        warned = re.search(r"Warning: node (\d+) reaches beyond", caption)
        self.assertIsNotNone(warned, caption)
        node = warned.group(1)
        tree_rect = next(r for r in root.iter(SVG + "rect") if r.find(SVG + "title") is not None
                         and r.find(SVG + "title").text.startswith(f"node {node},"))
        left, top, cell = self.grid_place(root, 64)
        outlines = [r for r in root.iter(SVG + "rect") if r.get("class") == "sel-seam"
                    and float(r.get("x")) < left + 64 * cell]
        self.assertEqual(len(outlines), 1)
        box = [float(outlines[0].get(k)) for k in ("x", "y", "width", "height")]
        self.assertEqual(box, [float(tree_rect.get(k)) for k in ("x", "y", "width", "height")])
        texts = [t.text for t in root.iter(SVG + "text")]
        self.assertIn(f"seam: node {node}", texts)
        self.assertTrue(any(t.startswith(f"seam: node {node} reaches past") for t in texts), texts)
        x, y, width, _ = box
        for renderer, pixels in self.renders(self.runs["corner"]["svg"]):
            along = [luminance(pixels[round(y)][px][:3]) for px in range(int(x + 30), int(x + width - 8))]
            dark = sum(1 for value in along if value < 80)
            self.assertGreater(dark, len(along) / 3, renderer)
        # A picture without the warning outlines no node.
        for name in self.runs:
            other = self.root(name)
            warning = any((t.text or "").startswith("Warning: node") for t in other.iter(SVG + "text"))
            seams = [r for r in other.iter(SVG + "rect") if r.get("class") == "sel-seam"]
            self.assertEqual(len(seams), 2 if warning else 0, name)  # with the key's swatch

    def footprint_corners(self, root):
        """The footprint's outline's corners, where its segments meet."""
        ends = {}
        for x1, y1, x2, y2 in svg_segments(root, "sel-footprint"):
            for end in ((x1, y1), (x2, y2)):
                key = (round(end[0], 1), round(end[1], 1))
                ends[key] = ends.get(key, 0) + 1
        return ends

    def test_looking_straight_down_the_footprint_is_the_rectangle_under_the_camera(self):
        # 10 cells above (20, 24) on a flat grid, 60 degrees high and
        # 1920 x 1080: half sides 10 tan(30) = 5.7735 down and 16 / 9 of it across.
        root = self.root("down")
        left, top, cell = self.grid_place(root, 64)
        half_z = 10 * math.tan(math.radians(30))
        half_x = half_z * 1920 / 1080
        expected = {(round(left + (20 + sx * half_x) * cell, 1), round(top + (24 + sz * half_z) * cell, 1))
                    for sx in (-1, 1) for sz in (-1, 1)}
        corners = self.footprint_corners(root)
        self.assertEqual(len(svg_segments(root, "sel-footprint")), 4)
        for corner in expected:
            self.assertTrue(any(math.dist(corner, c) < 0.1 for c in corners), (corner, corners))
        self.assertIn("the view's footprint on the ground at height 0, to its distance",
                      [t.text for t in root.iter(SVG + "text")])
        self.assertFalse([p for p in root.iter(SVG + "path") if p.get("class") == "sel-view"])

    def test_a_low_cameras_footprint_corners_lie_where_its_corner_rays_meet_the_ground(self):
        # The camera's frame worked out here: forward to the look-at point,
        # right level with the ground, up square to both; each corner ray
        # forward +- right tan(h / 2) +- up tan(v / 2) meets y = 0 in front,
        # kept where it lies within the view distance and over the grid.
        eye, target, distance = (10, 4, 60), (40, 0, 20), 60
        forward = [t - e for t, e in zip(target, eye)]
        norm = math.sqrt(sum(f * f for f in forward))
        forward = [f / norm for f in forward]
        right = [-forward[2], 0, forward[0]]
        norm = math.hypot(right[0], right[2])
        right = [r / norm for r in right]
        up = [right[1] * forward[2] - right[2] * forward[1], right[2] * forward[0] -
              right[0] * forward[2], right[0] * forward[1] - right[1] * forward[0]]
        tan_v = math.tan(math.radians(30))
        tan_h = tan_v * 1920 / 1080
        root = self.root("low")
        left, top, cell = self.grid_place(root, 64)
        corners = self.footprint_corners(root)
        found = 0
        for sx in (-1, 1):
            for sy in (-1, 1):
                ray = [f + sx * tan_h * r + sy * tan_v * u for f, r, u in zip(forward, right, up)]
                if ray[1] >= 0:
                    continue
                t = -eye[1] / ray[1]
                x, z = eye[0] + t * ray[0], eye[2] + t * ray[2]
                if math.dist((x, 0, z), eye) > distance or not (0 <= x <= 64 and 0 <= z <= 64):
                    continue
                found += 1
                corner = (left + x * cell, top + z * cell)
                self.assertTrue(any(math.dist(corner, c) < 0.1 for c in corners), (corner, corners))
        self.assertEqual(found, 2, "the two near corners lie over the grid")


class PictureFile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tq-picture-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def assert_refused_before_asking(self, path, cause):
        status, out, err = run(["--svg", path], "8\n8\n")
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "", "something was asked")
        self.assertIn(f"'{path}': {cause}.", err)

    def test_missing_folder(self):
        missing = os.path.join(self.folder, "none")
        self.assert_refused_before_asking(
            os.path.join(missing, "tree.svg"),
            f"'{missing}' does not exist, so there is no folder to save in (No such file or directory)")

    def test_file_is_a_folder(self):
        self.assert_refused_before_asking(self.folder, "Is a directory")

    def test_unwritable_folder(self):
        folder = os.path.join(self.folder, "closed")
        os.mkdir(folder)
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            cause = "Permission denied"
        elif subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder],
                            capture_output=True).returncode == 0:
            self.addCleanup(subprocess.run, ["umount", folder])
            cause = "Read-only file system"
        else:
            self.skipTest("as root, a folder closed to writing needs a read-only mount")
        self.assert_refused_before_asking(os.path.join(folder, "tree.svg"), cause)

    def test_no_file_name(self):
        for arguments in (["--svg"], ["--svg="]):
            status, out, err = run(arguments, "8\n8\n")
            self.assertEqual(status, 2, err)
            self.assertIn("needs a file name", err)

    def assert_failed_save_keeps_what_was_there(self, folder, cause, limit_file_bytes=None):
        path = os.path.join(folder, "tree.svg")
        with open(path, "w") as file:
            file.write("the picture before")
        status, out, err = run(["--svg", path], "64\n64\n", limit_file_bytes)
        self.assertEqual(status, 1, err)
        self.assertIn("Size of tree: 69564 bytes", out)
        self.assertIn(f"'{path}': {cause}.", err)
        self.assertEqual(os.listdir(folder), ["tree.svg"], "a temporary was left")
        with open(path) as file:
            self.assertEqual(file.read(), "the picture before")

    def test_full_file_system(self):
        folder = os.path.join(self.folder, "small")
        os.mkdir(folder)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                          capture_output=True).returncode != 0:
            self.skipTest("a small file system needs a tmpfs mount")
        self.addCleanup(subprocess.run, ["umount", folder])
        self.assert_failed_save_keeps_what_was_there(folder, "No space left on device")

    def test_file_size_limit_reached(self):
        self.assert_failed_save_keeps_what_was_there(self.folder, "File too large", 64 * 1024)


if __name__ == "__main__":
    if MISSING:
        print("skipped: missing " + ", ".join(MISSING))
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
