#!/usr/bin/env python3
"""The picture that --svg FILE saves, checked as its users would see it.

Each picture must be well-formed XML (xmllint), render in a real SVG renderer
(rsvg-convert) at its stated size with the root's and its children's edges in
their colours, hold one title per node that matches the tree (an independent
model of the subdivision, for the small sizes), and stay under 8 MB. FILE is
checked before anything is asked, and a failed save leaves a file that was
there as it was and no temporary behind.

Usage: picture_test.py PROGRAM SOURCE_FOLDER
"""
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
SVG = "{http://www.w3.org/2000/svg}"
MAX_BYTES = 8 * 1024 * 1024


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


def read_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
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
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return width, height, rows


def colour_of(style, level):
    match = re.search(r"\.l%d \{ stroke: #([0-9a-f]{6}); \}" % level, style)
    return tuple(int(match.group(1)[i:i + 2], 16) for i in (0, 2, 4))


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

        # The grid fits a 1024 px box with its proportions; a side under 64 px is stretched.
        node0 = next(r for t, r in rects.items() if t.startswith("node 0, parent 0:"))
        x, y = float(node0.get("x")), float(node0.get("y"))
        w, h = float(node0.get("width")), float(node0.get("height"))
        self.assertLessEqual(max(w, h), 1024)
        self.assertGreaterEqual(min(w, h), 64)
        if height > 0 and w > 64 and h > 64:
            self.assertAlmostEqual(w / h, width / height, places=3)

        # Rendered: the stated size, and the root's and children's edges in their colours.
        png = os.path.join(self.folder, "tree.png")
        subprocess.run(["rsvg-convert", path, "-o", png], check=True)
        png_width, png_height, pixels = read_png(png)
        self.assertEqual((png_width, png_height), (round(float(root.get("width"))),
                                                   round(float(root.get("height")))))
        style = root.find(SVG + "style").text
        at = lambda px, py: pixels[int(py)][int(px)][:3]
        root_colour, child_colour = colour_of(style, 0), colour_of(style, 1)
        for px, py in ((x + w * 0.3, y), (x + w * 0.3, y + h), (x, y + h * 0.6), (x + w, y + h * 0.6)):
            self.assertEqual(at(px, py), root_colour, f"root edge at {px}, {py}")
        # The children share the root's vertical midline.
        self.assertEqual(at(x + w / 2, y + h * 0.3), child_colour, "children's edge")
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
        self.assertIn("Tree drawn to level 7 of 11", "".join(root.itertext()))

    def test_the_readmes_picture_is_what_the_program_writes_today(self):
        with open(self.save(32, 32), "rb") as saved, \
                open(os.path.join(SOURCE, "doc", "tree-32x32.svg"), "rb") as shown:
            self.assertEqual(saved.read(), shown.read(),
                             "doc/tree-32x32.svg is stale: save it again with --svg")

    def test_same_bytes_on_every_run(self):
        saved = []
        for _ in range(2):
            with open(self.save(16, 8), "rb") as file:
                saved.append(file.read())
        self.assertEqual(saved[0], saved[1])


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
        self.assert_refused_before_asking(os.path.join(self.folder, "none", "tree.svg"),
                                          "No such file or directory")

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
    unittest.main(argv=sys.argv[:1], verbosity=2)
