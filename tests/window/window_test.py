"""The desktop window on a private X server: picture, keys, scaling, closing.

    python3 window_test.py WINDOWDEMO RUNDIR [unittest arguments]

WINDOWDEMO is the demo program, RUNDIR the folder holding EGAVGA.BGI (the
program runs there). The unittest arguments pick tests, e.g. `Keys`.
On a mismatch the screen is saved as a PNG in the current folder.
"""

import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwindow  # noqa: E402

DEMO = None
RUNDIR = None
PALETTE = None  # the driver file's, read at the start
WIDTH, HEIGHT = 640, 480
SETTLE = 10.0  # seconds for the screen to show what is expected
CLOSED_STATUS = 200  # the demo's status when its window is closed
NOSTART_STATUS = 201  # the demo's status when initgraph fails


class Demo:
    """One run of the demo program on an X server."""

    def __init__(self, x, folder, changes=0, everykey=False, env=None):
        """changes: how many changed frames follow the first, a key apart;
        everykey: the demo writes each key's codes as it reads them; env:
        more environment for the demo."""
        self.x = x
        self.dumppaths = [os.path.join(folder, f"frame{i}.raw") for i in range(1 + changes)]
        for path in self.dumppaths:
            if os.path.exists(path):
                os.remove(path)
        self.proc = x.start([DEMO] + (["--keys"] if everykey else []) + self.dumppaths,
                            cwd=RUNDIR, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env or {})
        self.output = b""
        self.window = x.waitwindow(self.proc)
        self.frame = self.readdump(0)

    def readdump(self, i):
        """Frame i, written in full before the window shows it."""
        deadline = time.monotonic() + SETTLE
        path = self.dumppaths[i]
        while time.monotonic() < deadline:
            if os.path.exists(path) and os.path.getsize(path) == WIDTH * HEIGHT:
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.05)
        raise AssertionError(f"the demo wrote no framebuffer dump {i}")

    def codes(self, count):
        """The next count key codes the demo wrote (with --keys)."""
        deadline = time.monotonic() + SETTLE
        while self.output.count(b"\n") < count:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                break
            if select.select([self.proc.stdout], [], [], left)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.output += chunk
        lines = self.output.split(b"\n")
        taken = lines[:count]
        self.output = b"\n".join(lines[count:])
        return [int(line) for line in taken if line]

    def finish(self, timeout=SETTLE):
        """(status, stdout, stderr) once the program has ended."""
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out.decode(), err.decode()


def pictures():
    """The ways the picture reaches the screen, as (what, the demo's
    environment, whether OpenGL draws it): on the window's own surface; and
    through a renderer, where the window has none (the test's preloaded
    desktop takes it away)."""
    asan = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return (("the window's surface", {}, False),
            ("a renderer", {"LD_PRELOAD": os.environ["CGR_NOSURFACE"], "ASAN_OPTIONS": asan}, True))


def scaledrows(frame, scale):
    """The frame's R, G, B rows, each pixel repeated scale times across; the
    rows are to be repeated scale times down."""
    rgb = torgb(frame)
    rows = []
    for y in range(HEIGHT):
        row = rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3]
        rows.append(b"".join(row[i:i + 3] * scale for i in range(0, len(row), 3)))
    return rows


def torgb(frame):
    """A frame's palette indices as R, G, B bytes."""
    return xwindow.indicestorgb(frame, PALETTE)


def sameas(expected):
    """For waitscreen: how many pixels of the whole screen differ."""
    return lambda shot: 0 if shot == expected else xwindow.countdiff(shot, expected)


def windowdiff(shot, screenwidth, rect, frame):
    """Pixels inside rect = (x, y, w, h) that differ from the frame drawn at
    the largest whole scale that fits, centred, on black."""
    left, top, w, h = rect
    scale = max(1, min(w // WIDTH, h // HEIGHT))
    imageleft = (w - WIDTH * scale) // 2
    imagetop = (h - HEIGHT * scale) // 2
    rows = scaledrows(frame, scale)
    black = bytes(3 * w)
    diff = 0
    for y in range(h):
        start = ((top + y) * screenwidth + left) * 3
        seen = shot[start:start + 3 * w]
        iy = y - imagetop
        if 0 <= iy < HEIGHT * scale:
            row = rows[iy // scale]
            expected = black[:3 * imageleft] + row + black[:3 * (w - imageleft - len(row) // 3)]
        else:
            expected = black
        if seen != expected:
            diff += sum(1 for i in range(0, 3 * w, 3) if seen[i:i + 3] != expected[i:i + 3])
    return diff


class WindowCase(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="window_test-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def waitscreen(self, x, diffnow, what):
        """Polls the screen until diffnow(shot) is 0; fails with the last
        count of differing pixels after SETTLE seconds."""
        deadline = time.monotonic() + SETTLE
        while True:
            shot = x.screenshot()
            diff = diffnow(shot)
            if diff == 0:
                return
            if time.monotonic() > deadline:
                png = os.path.abspath(f"window_test-{self.id().split('.')[-1]}.png")
                x.savepng(png)
                self.fail(f"{what}: {diff} pixels differ (screen saved as {png})")
            time.sleep(0.1)


class Picture(WindowCase):
    def test_window_shows_the_framebuffer_through_the_palette(self):
        for what, env, opengl in pictures():
            with self.subTest(what), xwindow.XServer(WIDTH, HEIGHT) as x:
                demo = Demo(x, self.folder, env=env)
                # Every colour index is on the picture, so each palette entry
                # is checked.
                self.assertEqual(set(demo.frame), set(range(16)))
                expected = torgb(demo.frame)
                self.waitscreen(x, sameas(expected), "screen against the framebuffer")
                # OpenGL only where a renderer draws: the window's own
                # surface needs none of it.
                self.assertEqual(bool(xwindow.openglmapped(demo.proc.pid)), opengl)
                x.key("x")
                self.assertEqual(demo.finish(), (120, "keys: 120\n", ""))

    def test_frames_that_change_a_few_rows_show_whole(self):
        for what, env, _ in pictures():
            with self.subTest(what), xwindow.XServer(WIDTH, HEIGHT) as x:
                demo = Demo(x, self.folder, changes=2, env=env)
                self.waitscreen(x, sameas(torgb(demo.frame)), "first frame")
                before = demo.frame
                for i, rows in [(1, {241}), (2, {0, 479})]:
                    x.key("space")
                    frame = demo.readdump(i)
                    changed = {p // WIDTH for p in range(WIDTH * HEIGHT) if frame[p] != before[p]}
                    self.assertEqual(changed, rows)
                    self.waitscreen(x, sameas(torgb(frame)), f"changed frame {i}")
                    before = frame
                x.key("x")
                self.assertEqual(demo.finish(), (120, "keys: 120\n", ""))


class Keys(WindowCase):
    # xdotool keys typed, the codes the program gets in one wait.
    CASES = [
        ("x", [120]),
        ("Return", [13]),
        ("KP_Enter", [13]),
        ("Escape", [27]),
        ("BackSpace", [8]),
        ("Tab", [9]),
        ("space", [32]),
        ("shift+a", [65]),
        ("shift+1", [33]),
        ("asciitilde", [126]),
        ("ctrl+a", [1]),
        ("ctrl+c", [3]),
        ("ctrl+z", [26]),
        ("alt+x", [0, 45]),
        ("alt+a", [0, 30]),
        ("alt+1", [0, 120]),
        ("alt+0", [0, 129]),
        ("alt+minus", [0, 130]),
        ("shift+Tab", [0, 15]),
        ("ctrl+bracketleft", [27]),
        ("ctrl+backslash", [28]),
        ("F1", [0, 59]),
        ("F10", [0, 68]),
        ("F11", [0, 133]),
        ("F12", [0, 134]),
        ("Home", [0, 71]),
        ("Up", [0, 72]),
        ("Prior", [0, 73]),
        ("Left", [0, 75]),
        ("Right", [0, 77]),
        ("End", [0, 79]),
        ("Down", [0, 80]),
        ("Next", [0, 81]),
        ("Insert", [0, 82]),
        ("Delete", [0, 83]),
        ("KP_Home", [0, 71]),  # the keypad, Num Lock off
        ("KP_Up", [0, 72]),
        ("KP_Delete", [0, 83]),
        ("eacute", [130]),
        # Alt+Enter belongs to the window: the next key is the first.
        ("alt+Return y", [121]),
    ]

    def test_keys_arrive_as_pc_key_codes(self):
        with xwindow.XServer(WIDTH, HEIGHT) as x:
            demo = Demo(x, self.folder, everykey=True)
            # Typed only once the program shows its picture and waits.
            self.waitscreen(x, sameas(torgb(demo.frame)), "screen before typing")
            for keys, codes in self.CASES:
                with self.subTest(keys=keys):
                    x.key(*keys.split())
                    self.assertEqual(demo.codes(len(codes)), codes)
            # No key gave more codes than it should: nothing is left over.
            x.key("x")
            self.assertEqual(demo.codes(1), [120])
            demo.proc.terminate()
            status, out, err = demo.finish()
            self.assertEqual((status, demo.output + out.encode(), err), (-15, b"", ""))


class Scaling(WindowCase):
    # A screen with room for twice the size, under a window manager.
    SCREEN = (1400, 1050)

    def test_window_scales_keeps_its_aspect_and_closes(self):
        sw, sh = self.SCREEN
        for what, env, _ in pictures():
            with self.subTest(what), xwindow.XServer(sw, sh, windowmanager=True) as x:
                demo = Demo(x, self.folder, env=env)

                def showing(what, size):
                    def diffnow(shot):
                        rect = x.geometry(demo.window)
                        if rect[2:] != size:
                            return size[0] * size[1]
                        return windowdiff(shot, sw, rect, demo.frame)

                    self.waitscreen(x, diffnow, what)

                showing("window at twice the size", (1280, 960))
                x.xdotool("windowsize", str(demo.window), "1000", "700")
                showing("window resized to 1000 x 700", (1000, 700))
                # No smaller than the picture: it never loses its edges.
                x.xdotool("windowsize", str(demo.window), "400", "300")
                showing("window asked for 400 x 300", (WIDTH, HEIGHT))
                x.xdotool("windowsize", str(demo.window), "1000", "700")
                showing("window back at 1000 x 700", (1000, 700))
                # An odd size: the borders differ by a pixel on each axis.
                x.xdotool("windowsize", str(demo.window), "1283", "1001")
                showing("window resized to 1283 x 1001", (1283, 1001))
                x.key("alt+Return")
                showing("full screen", (sw, sh))
                x.key("alt+Return")
                showing("window again", (1283, 1001))
                # The window manager's close: the wait ends, no key.
                x.closewindow(demo.window, demo.proc)
                self.assertEqual(demo.finish(), (CLOSED_STATUS, "", ""))

    def test_a_window_larger_than_the_picture_four_times_over(self):
        # A 4K desktop, with no window manager: the window is made at four
        # times the picture's size, and takes it.
        for what, env, _ in pictures():
            with self.subTest(what), xwindow.XServer(3840, 2160) as x:
                demo = Demo(x, self.folder, changes=1, env=env)

                def showing(what):
                    def diffnow(shot):
                        rect = x.geometry(demo.window)
                        if rect[2:] != (2560, 1920):
                            return 2560 * 1920
                        return windowdiff(shot, 3840, rect, frame)

                    self.waitscreen(x, diffnow, what)

                frame = demo.frame
                showing("the picture at four times its size")
                x.key("space")
                frame = demo.readdump(1)
                showing("a changed frame at four times its size")
                x.key("x")
                self.assertEqual(demo.finish(), (120, "keys: 120\n", ""))


    def test_a_desktop_smaller_than_the_picture_shows_its_middle(self):
        # The desktop cannot hold the window: it goes full screen, and the
        # picture at scale 1 loses as much on each side. (Through a
        # renderer, SDL places it as it will.)
        sw, sh = 600, 400
        with xwindow.XServer(sw, sh, windowmanager=True) as x:
            demo = Demo(x, self.folder)
            rgb = torgb(demo.frame)
            left, top = (WIDTH - sw) // 2, (HEIGHT - sh) // 2
            start = [((top + y) * WIDTH + left) * 3 for y in range(sh)]
            middle = b"".join(rgb[at:at + sw * 3] for at in start)
            self.waitscreen(x, sameas(middle), "the middle of the picture")
            x.key("x")
            self.assertEqual(demo.finish(), (120, "keys: 120\n", ""))


class NoDisplay(unittest.TestCase):
    def test_no_window_without_a_display(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER")}
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([DEMO, os.path.join(folder, "frame.raw")], cwd=RUNDIR, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=SETTLE)
        # initgraph reports that no display was detected, and nothing else
        # reaches the terminal.
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (NOSTART_STATUS, b"", b"windowdemo: initgraph gave -2\n"))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    DEMO = os.path.abspath(sys.argv[1])
    RUNDIR = os.path.abspath(sys.argv[2])
    PALETTE = xwindow.readpalette(os.path.join(RUNDIR, "EGAVGA.BGI"))
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
