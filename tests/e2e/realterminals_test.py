"""The real cgr inside real terminals on a private X server, with no
desktop for cgr itself (DISPLAY unset inside the terminal): xterm as a
VT340 shows sixels, kitty its own graphics. The screen is searched for the
picture, which must be the expected one pixel for pixel.

usage: realterminals_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [SHOTFOLDER]

With SHOTFOLDER, each terminal's window is saved there as
terminal-xterm.png and terminal-kitty.png (tools/terminalshots.sh).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import xwindow  # noqa: E402

import needs  # noqa: E402

RUN, EXPECTEDSCREEN, DATA = (os.path.abspath(p) for p in sys.argv[1:4])
SHOTS = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
WAIT = 30.0
PALETTE = xwindow.readpalette(os.path.join(RUN, "EGAVGA.BGI"))
WIDTH, HEIGHT = 1024, 768


def sequence():
    """lambda.fa where ./setup has put it (it shows best), else the sample."""
    lam = os.path.join(RUN, "lambda.fa")
    return lam if os.path.exists(lam) else os.path.join(DATA, "sample.fa")


def indicesof(rgb):
    """A screenshot's pixels as palette indices, each colour taken to the
    nearest palette colour (sixel colours are percentages, a step off)."""
    nearest = {}
    out = bytearray(len(rgb) // 3)
    for i in range(len(out)):
        c = rgb[3 * i:3 * i + 3]
        if c not in nearest:
            nearest[c] = min(range(16), key=lambda k: sum(
                (((PALETTE[k] >> s) & 255) - v) ** 2 for s, v in zip((16, 8, 0), c)))
        out[i] = nearest[c]
    return bytes(out)


def findpicture(screen, expected):
    """Where the expected 640 x 480 indices are on the screen's indices, as
    (x, y), or None."""
    first = expected[:640]
    for y in range(HEIGHT - 480 + 1):
        row = screen[y * WIDTH:(y + 1) * WIDTH]
        x = row.find(first)
        while x >= 0 and x <= WIDTH - 640:
            if all(screen[(y + k) * WIDTH + x:(y + k) * WIDTH + x + 640] ==
                   expected[k * 640:(k + 1) * 640] for k in range(480)):
                return x, y
            x = row.find(first, x + 1)
    return None


class RealTerminals(unittest.TestCase):
    def setUp(self):
        self.x = xwindow.XServer(width=WIDTH, height=HEIGHT, timeout=WAIT)
        self.addCleanup(self.x.close)
        self.tmp = tempfile.mkdtemp(prefix="cgr-realterminal-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.sequence = sequence()
        self.expected = subprocess.run([EXPECTEDSCREEN, RUN, self.sequence], check=True,
                                       capture_output=True, timeout=60).stdout

    def shows(self, name, argv, env=None):
        status = os.path.join(self.tmp, name + ".status")
        inside = (f"cd {RUN} && env -u DISPLAY -u WAYLAND_DISPLAY ./cgr; "
                  f"echo $? > {status}; sleep 600")
        proc = self.x.start(argv + ["sh", "-c", inside], env=env or {},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = self.x.waitwindow(proc)
        time.sleep(1.0)  # the shell in it starts cgr, which asks its questions
        # The name as a user in the run folder would type it.
        typed = os.path.relpath(self.sequence, RUN) if self.sequence.startswith(RUN + "/") \
            else self.sequence
        self.x.xdotool("type", "--delay", "20", typed)
        self.x.key("Return")
        deadline = time.monotonic() + WAIT
        while True:
            found = findpicture(indicesof(self.x.screenshot()), self.expected)
            if found:
                break
            if time.monotonic() > deadline:
                failed = os.path.join(tempfile.gettempdir(), f"cgr-{name}-failed.png")
                self.x.savepng(failed)
                self.fail(f"{name} never showed the picture (screen saved as {failed})")
            time.sleep(0.3)
        if SHOTS:
            left, top, width, height = self.x.geometry(window)
            whole = os.path.join(self.tmp, "screen.png")
            self.x.savepng(whole)
            subprocess.run([xwindow.CONVERT, whole, "-crop", f"{width}x{height}+{left}+{top}",
                            "+repage", os.path.join(SHOTS, f"terminal-{name}.png")], check=True)
        self.x.key("q")
        while not os.path.exists(status) or os.path.getsize(status) == 0:
            self.assertLess(time.monotonic(), deadline + WAIT, f"cgr in {name} did not end")
            time.sleep(0.1)
        with open(status) as f:
            self.assertEqual(f.read().strip(), str(ord("q")))
        return found

    def test_xterm_as_a_vt340_shows_sixels(self):
        needs.program(self, "xterm")
        self.shows("xterm", ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
                             "-xrm", "XTerm*numColorRegisters: 256", "-geometry", "100x42+0+0",
                             "-fa", "DejaVu Sans Mono", "-fs", "9", "-e"])

    def test_kitty_shows_its_graphics(self):
        needs.program(self, "kitty")
        # Xvfb has no GPU: Mesa's software renderer.
        self.shows("kitty", ["kitty", "--config", "NONE", "-o", "font_size=10",
                             "-o", "remember_window_size=no", "-o", "initial_window_width=780",
                             "-o", "initial_window_height=620", "-o", "enable_audio_bell=no"],
                   env={"LIBGL_ALWAYS_SOFTWARE": "1"})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
