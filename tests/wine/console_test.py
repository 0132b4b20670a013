#!/usr/bin/env python3
"""The Windows build at a console, under wine on a pseudo-terminal.

wine draws a console program's screen with cursor moves, so what the console
shows is read through a terminal emulator (pyte), not from the raw bytes. The
numbers are typed at the terminal, which is the program's standard input, as
wine passes keys to the console only then.

The run has a wine prefix of its own, in a temporary folder, and ends its own
wine server at the end, so that no other wine job on the machine can share its
server or its console. Keys are typed only once wine's console has taken the
terminal over (echo off, prompt drawn).

Usage: console_test.py WINE PROGRAM.exe
"""
import ast
import os
import re
import pty
import select
import shutil
import struct
import subprocess
import sys
import fcntl
import tempfile
import termios
import time
import unittest

import pyte

WINE, PROGRAM = sys.argv[1], sys.argv[2]
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
ROWS, COLUMNS = 60, 100


def eight_by_eight_pieces():
    """What the 8 x 8 run shows after its prompts, cut at the report's seven
    key waits (piece k is shown after k waits have ended; the last is the size
    line): the table the C++ tests use, read from its header."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "expected_report.h")
    with open(header, encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("kEightByEightPieces[8] = {"):]
    table = table[table.index("{") + 1:table.index("};")]
    # Each piece is one or more adjacent string literals; commas part them.
    pieces = [""]
    for token in re.findall(r'"(?:[^"\\]|\\.)*"|,', table):
        if token == ",":
            pieces.append("")
        else:
            pieces[-1] += ast.literal_eval(token)
    if table.rstrip().endswith(","):
        pieces.pop()  # nothing stands after the table's last comma
    assert len(pieces) == 8, pieces
    return pieces


PIECES = eight_by_eight_pieces()
DIALOGUE = "Enter Grid Width: 8\n\nEnter Grid Height: 8\n"


def console_up_to(waits_ended):
    """The console's lines once `waits_ended` waits have ended."""
    text = DIALOGUE + "".join(PIECES[: waits_ended + 1])
    return text.rstrip("\n").split("\n")


prefix_folder = None


def setUpModule():
    """Makes this run's wine prefix, starts its server to last the run, and
    starts wine's services under it, away from the tests' terminals (services
    started by a test's run would hold its terminal open)."""
    global prefix_folder
    prefix_folder = tempfile.mkdtemp(prefix="tq-wine-")
    os.environ["WINEPREFIX"] = os.path.join(prefix_folder, "prefix")
    os.environ["WINEDEBUG"] = "-all"
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": 300}
    subprocess.run([WINE, PROGRAM], input=b"8 8\n", **quiet)  # makes the prefix
    subprocess.run([WINESERVER, "-w"], timeout=300)
    subprocess.run([WINESERVER, "-p"], check=True, timeout=60)
    subprocess.run([WINE, PROGRAM], input=b"8 8\n", check=True, **quiet)


def tearDownModule():
    subprocess.run([WINESERVER, "-k"], timeout=60)
    subprocess.run([WINESERVER, "-w"], timeout=60)
    shutil.rmtree(prefix_folder, ignore_errors=True)


class Console:
    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            os.execv(WINE, [WINE, PROGRAM])
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.status = None

    def lines(self):
        shown = [line.rstrip() for line in self.screen.display]
        while shown and not shown[-1]:
            shown.pop()
        return shown

    def read_for(self, seconds):
        """Feeds the emulator what the console draws for `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.stream.feed(data)

    def await_lines(self, expected, seconds=30):
        """Reads until the console shows exactly `expected`; True if it did."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.lines() == expected:
                return True
            self.read_for(0.1)
        return self.lines() == expected

    def echoes(self):
        """Whether the terminal itself echoes what is typed (before wine's
        console has taken it over, and after the program has ended)."""
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def await_console(self, expected, seconds=60):
        """Reads until the console shows exactly `expected` and has taken the
        terminal over, so that what is typed next goes to the program."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.lines() == expected and not self.echoes():
                return True
            self.read_for(0.1)
        return False

    def type(self, keys):
        os.write(self.fd, keys)

    def await_exit(self, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read_for(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
                self.read_for(0.3)
                return self.status
        return None

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


class WindowsConsole(unittest.TestCase):
    SETTLE = 1.0  # long enough for a key to be read and its effect drawn

    def setUp(self):
        self.console = Console()
        self.addCleanup(self.console.close)
        self.assertTrue(self.console.await_console(["Enter Grid Width:"]),
                        (self.console.lines(), self.console.echoes()))
        self.console.type(b"8\r")
        self.assertTrue(self.console.await_lines(["Enter Grid Width: 8", "", "Enter Grid Height:"]),
                        self.console.lines())
        self.console.type(b"8\r")
        self.assert_stands_at_wait(0)

    def assert_stands_at_wait(self, waits_ended):
        expected = console_up_to(waits_ended)
        self.assertTrue(self.console.await_lines(expected), "\n".join(self.console.lines()))
        self.console.read_for(self.SETTLE)
        self.assertEqual(self.console.lines(), expected, f"expected to stand at wait {waits_ended + 1}")

    def finish_with_plain_keys(self, waits_ended):
        """Presses 'q' at each remaining wait, checking where the report stands."""
        for k in range(waits_ended, 7):
            self.assert_stands_at_wait(k)
            self.console.type(b"q")
        self.assertEqual(self.console.await_exit(), 0)
        self.assertEqual(self.console.lines(), console_up_to(7))

    def test_stops_at_each_of_the_seven_waits_and_echoes_no_key(self):
        self.finish_with_plain_keys(0)

    def test_one_arrow_key_ends_two_waits(self):
        self.console.type(b"\x1b[A")
        self.finish_with_plain_keys(2)

    def test_arrow_at_child_zeros_wait_ends_child_ones_first_wait(self):
        self.console.type(b"q")
        self.assert_stands_at_wait(1)
        self.console.type(b"\x1b[D")
        self.finish_with_plain_keys(3)

    def test_ctrl_c_is_an_ordinary_key(self):
        self.console.type(b"\x03")
        self.finish_with_plain_keys(1)

    def test_alt_with_a_letter_ends_one_wait(self):
        self.console.type(b"\x1ba")
        self.finish_with_plain_keys(1)

    def test_alt_with_up_ends_two_waits(self):
        # As xterm sends it: wine's terminal layer makes a key event of Up with
        # Alt of it. (ESC ESC [ A it reads as two keys, Escape and Up, as the
        # console delivers them apart.)
        self.console.type(b"\x1b[1;3A")
        self.finish_with_plain_keys(2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
