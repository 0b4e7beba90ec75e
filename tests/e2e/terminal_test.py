"""The real cgr with a terminal as its display: no desktop, standard output
on a pseudo-terminal that plays a terminal (kitty, a sixel terminal, one
whose attributes list 14 but not 4, one inside tmux, one that answers
nothing), whose output is decoded and compared with the screen cgr should
show; one whose answers come late or never end; then real tmux; then how
every way out leaves the terminal.

usage: terminal_test.py RUNFOLDER EXPECTEDSCREEN [unittest arguments]
"""

import fcntl
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import jobshell  # noqa: E402
import needs  # noqa: E402
import terminalscreen  # noqa: E402
import xwindow  # noqa: E402

RUN, EXPECTEDSCREEN = (os.path.abspath(p) for p in sys.argv[1:3])
CGR = os.path.join(RUN, "cgr")
PROMPT = b"\n Enter the Genome data file name:"
WAIT = 20.0
PALETTE = xwindow.readpalette(os.path.join(RUN, "EGAVGA.BGI"))

ASKKITTY = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
ASKATTRIBUTES = b"\x1b[c"
ASKTEXT = b"\x1b[14t"
ASKCELL = b"\x1b[16t"


def sequencefile(folder, name, letters, seed=9):
    """A sequence file of random letters in 60-column lines."""
    rnd = random.Random(seed)
    body = "".join(rnd.choice("ACGT") for _ in range(letters))
    text = (">" + name + " test genome\n" +
            "\n".join(body[i:i + 60] for i in range(0, len(body), 60)) + "\n").encode()
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text)
    return path, text


_screens = {}


def expectedindices(path):
    if path not in _screens:
        _screens[path] = subprocess.run([EXPECTEDSCREEN, RUN, path], check=True,
                                        capture_output=True, timeout=60).stdout
    return _screens[path]


def withoutdisplay(**more):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER",
                        "TMUX", "STY")}
    env.update(more)
    return env


def controllingterminal():
    """For preexec_fn: a session of its own, with the terminal on standard
    input (else on standard output) as its controlling terminal."""
    os.setsid()
    fcntl.ioctl(0 if os.isatty(0) else 1, termios.TIOCSCTTY, 0)


class Persona:
    """How a pretend terminal answers: kitty's graphics query, the device
    attributes, the pixel sizes; and its size."""

    def __init__(self, name, kitty=False, attributes=None, columns=120, rows=40,
                 cellwidth=10, cellheight=20, pixelsinsize=True, answerspixels=True,
                 term="xterm-256color", env=None):
        self.name = name
        self.kitty = kitty
        self.attributes = attributes
        self.columns = columns
        self.rows = rows
        self.cellwidth = cellwidth
        self.cellheight = cellheight
        self.pixelsinsize = pixelsinsize
        self.answerspixels = answerspixels
        self.term = term
        self.env = env or {}

    def answer(self, query):
        if query == ASKKITTY:
            return b"\x1b_Gi=31;OK\x1b\\" if self.kitty else b""
        if query in (ASKTEXT, ASKCELL) and not self.answerspixels:
            return b""
        if query == ASKTEXT and self.attributes is not None:
            return b"\x1b[4;%d;%dt" % (self.rows * self.cellheight, self.columns * self.cellwidth)
        if query == ASKCELL and self.attributes is not None:
            return b"\x1b[6;%d;%dt" % (self.cellheight, self.cellwidth)
        if query == ASKATTRIBUTES and self.attributes is not None:
            return self.attributes
        return b""


KITTY = Persona("kitty", kitty=True, attributes=b"\x1b[?62;c")
SIXEL = Persona("sixel", attributes=b"\x1b[?62;4c", pixelsinsize=False)
FOURTEEN = Persona("fourteen", attributes=b"\x1b[?62;14;22c")
SILENT = Persona("silent")
TMUX = Persona("tmux", kitty=True, attributes=b"\x1b[?62;4c", term="screen-256color",
               env={"TMUX": "/tmp/tmux-0/default,1,0"})
BOTH = Persona("both", kitty=True, attributes=b"\x1b[?62;4;22c")


class PretendTerminal:
    """cgr on a pseudo-terminal of given size; a thread reads all it writes
    and answers its questions as the persona would. Keys are typed with
    type(); reading can be paused, as a slow link would."""

    def __init__(self, persona, cwd=RUN, stdin=None, keys=b"", argv=None, pass_fds=(),
                 answering=None):
        self.persona = persona
        # Where given, answering(terminal, answers) sends the persona's
        # answers (and whatever else), on a thread of its own, once the
        # device attributes are asked, instead of their going at once.
        self.answering = answering
        self.answers = b""
        self.answered = threading.Event()
        self.askedat = None
        self.master, self.slave = pty.openpty()
        xpixel = persona.columns * persona.cellwidth if persona.pixelsinsize else 0
        ypixel = persona.rows * persona.cellheight if persona.pixelsinsize else 0
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", persona.rows, persona.columns, xpixel, ypixel))
        self.mode = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.stopped = False
        self.keysahead = keys
        self.asked = []
        self.proc = subprocess.Popen(
            argv or [CGR], cwd=cwd, env=withoutdisplay(TERM=persona.term, **persona.env),
            stdin=self.slave if stdin is None else stdin, stdout=self.slave,
            stderr=subprocess.PIPE, preexec_fn=controllingterminal, pass_fds=pass_fds)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        scanned = 0
        while not self.stopped:
            self.reading.wait()
            try:
                ready = select.select([self.master], [], [], 0.05)[0]
                data = os.read(self.master, 65536) if ready else b""
            except OSError:
                return
            if not data:
                continue
            with self.lock:
                self.output += data
                # Questions are answered in the order asked.
                while True:
                    found = [(self.output.find(q, scanned), q)
                             for q in (ASKKITTY, ASKTEXT, ASKCELL, ASKATTRIBUTES)]
                    found = [(at, q) for at, q in found if at >= 0]
                    if not found:
                        break
                    at, q = min(found)
                    scanned = at + len(q)
                    self.asked.append(q)
                    if self.askedat is None:
                        self.askedat = time.monotonic()
                    reply = self.persona.answer(q)
                    if self.answering:
                        self.answers += reply
                        reply = b""
                        if q == ASKATTRIBUTES:
                            threading.Thread(target=self._answer, daemon=True).start()
                    if q == ASKATTRIBUTES and self.keysahead:
                        # Keys typed while the terminal was asked.
                        reply = self.keysahead + reply
                    if reply:
                        os.write(self.master, reply)

    def _answer(self):
        try:
            self.answering(self, self.answers)
        except OSError:
            pass  # cgr ended meanwhile
        self.answered.set()

    def seen(self):
        with self.lock:
            return bytes(self.output)

    def waitfor(self, text, since=0):
        deadline = time.monotonic() + WAIT
        while text not in self.seen()[since:].replace(b"\r\n", b"\n"):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} on the terminal; it shows "
                                     f"{self.seen()[-300:]!r}")
            if self.proc.poll() is not None and text not in self.seen():
                time.sleep(0.2)
                if text not in self.seen()[since:].replace(b"\r\n", b"\n"):
                    raise AssertionError(f"cgr ended ({self.proc.returncode}) before {text!r}; "
                                         f"stderr {self.proc.stderr.read()!r}")
            time.sleep(0.02)

    def type(self, data):
        os.write(self.master, data)

    def sleepuntil(self, seconds):
        """Waits until seconds after the questions came."""
        time.sleep(max(0.0, self.askedat + seconds - time.monotonic()))

    def wait(self):
        status = self.proc.wait(timeout=WAIT)
        # Whatever it wrote last is read before the terminal is looked at.
        self.reading.set()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            before = len(self.seen())
            time.sleep(0.1)
            if len(self.seen()) == before:
                break
        return status

    def screen(self):
        s = terminalscreen.Screen(self.persona.cellwidth, self.persona.cellheight)
        s.feed(self.seen())
        return s

    def moderestored(self):
        return termios.tcgetattr(self.slave) == self.mode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stopped = True
        self.reading.set()
        self.thread.join(timeout=5)
        self.proc.stderr.close()
        os.close(self.master)
        os.close(self.slave)


def expectedplace(protocol, persona):
    """Where cgr should put the picture (as placepicture does): columns,
    rows, width, height."""
    # The prompt's line above the picture and the cursor's below it.
    columns, rows = persona.columns, persona.rows - 2
    if protocol == "halfblocks":
        shape = 2.0
        if persona.pixelsinsize or persona.attributes is not None:
            shape = persona.cellheight / persona.cellwidth
        c = min(columns, 640)
        r = max(1, round(c * 0.75 / shape))
        if r > min(rows, 240):
            r = min(rows, 240)
            c = min(min(columns, 640), max(1, round(r * shape * 4 / 3)))
        return c, r, c, 2 * r
    cw, ch = persona.cellwidth, persona.cellheight
    width, height = 640, 480
    if width > columns * cw or height > rows * ch:
        if columns * cw * 480 <= rows * ch * 640:
            width, height = columns * cw, columns * cw * 480 // 640
        else:
            width, height = rows * ch * 640 // 480, rows * ch
    return -(-width // cw), -(-height // ch), width, height


class TerminalCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="cgr-terminal-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def start(self, persona, **kw):
        t = PretendTerminal(persona, **kw)
        self.addCleanup(t.close)
        return t

    def wholerun(self, persona, path, key=b"q"):
        """cgr on the terminal from the prompt to the end: path typed, the
        closing title awaited, key typed; the terminal once it has ended."""
        t = self.start(persona)
        t.waitfor(PROMPT)
        t.type(path.encode() + b"\r")
        t.waitfor(b" - done\x1b\\")
        t.type(key)
        self.assertEqual(t.wait(), key[0])
        return t

    def feeding(self, text, pause=0.6):
        """A FIFO that gets text in three parts, pause seconds apart, so
        that the live view shows the picture growing; its path, and the
        thread writing it."""
        fifo = os.path.join(self.tmp, "growing.fa")
        os.mkfifo(fifo)

        def write():
            with open(fifo, "wb") as f:
                third = len(text) // 3
                for part in (text[:third], text[third:2 * third], text[2 * third:]):
                    f.write(part)
                    f.flush()
                    time.sleep(pause)

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        self.addCleanup(writer.join, WAIT)
        return fifo, writer

    def assertshalfblocks(self, s, below, persona, path):
        """The half-block picture of path on screen s from row below: a
        block of the persona's rows x columns cells and nothing else, each
        half cell the mean colour of the pixels it covers; returns the
        place, as expectedplace does."""
        columns, rows, width, height = expectedplace("halfblocks", persona)
        self.assertEqual(set(s.cells), {(below + r, c) for r in range(rows)
                                        for c in range(columns)})
        means = terminalscreen.halfcellmeans(expectedindices(path), PALETTE, width, height)
        for (row, column), (fg, bg) in s.cells.items():
            r = row - below
            self.assertEqual((fg, bg), (means[2 * r * width + column],
                                        means[(2 * r + 1) * width + column]), (r, column))
        return columns, rows, width, height

    def dialoguechecks(self, t, s, name):
        """The dialogue is text above the picture: the prompt, the name after
        it; no picture before the reply; returns the row after the reply."""
        rows = [r for (r, _c) in s.text]
        promptrow = next(r for r in sorted(set(rows))
                         if s.textrow(r).startswith(" Enter the Genome data file name:"))
        self.assertEqual(s.textrow(promptrow), " Enter the Genome data file name:" + name)
        first = next((row for kind, row in s.events if kind == "picture"), None)
        self.assertIsNotNone(first, "no picture at all")
        textbefore = [row for kind, row in s.events[:s.events.index(("picture", first))]
                      if kind == "text"]
        self.assertIn(promptrow, textbefore, "a picture before the reply was read")
        return promptrow + 1


class TerminalDisplays(TerminalCase):
    def test_kitty_gets_the_screen_pixel_for_pixel_and_then_what_changed(self):
        path, text = sequencefile(self.tmp, "g.fa", 60000)
        fifo, writer = self.feeding(text)
        t = self.start(KITTY)
        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        writer.join(WAIT)
        t.waitfor(b"\x1b]2;cgr - " + fifo.encode() + b" - done\x1b\\")
        t.type(b"k")
        self.assertEqual(t.wait(), ord("k"))
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        below = self.dialoguechecks(t, s, fifo)
        self.assertEqual(len(s.kittyorder), 1, "one image, edited in place")
        image = s.kitty[s.kittyorder[0]]
        self.assertEqual(image.at, (below, 0))
        self.assertEqual((image.width, image.height, image.columns, image.rows), (640, 480, 0, 0))
        self.assertGreaterEqual(image.edits, 2, "the picture grew while it was drawn")
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        # The cursor ends on the line below the picture; the title told the
        # progress and the end.
        self.assertEqual((s.row, s.column), (below + 24, 0))
        self.assertIn("cgr - " + fifo + " - 0 MB", s.titles)
        self.assertEqual(s.titles[-1], "cgr - " + fifo + " - done")

    def test_kitty_on_a_small_terminal_is_scaled_by_the_terminal(self):
        small = Persona("small kitty", kitty=True, attributes=b"\x1b[?62;c", columns=80,
                        rows=24)
        path, _ = sequencefile(self.tmp, "s.fa", 3000)
        s = self.wholerun(small, path).screen()
        image = s.kitty[s.kittyorder[0]]
        columns, rows, _, _ = expectedplace("kitty", small)
        self.assertEqual((image.columns, image.rows), (columns, rows))
        self.assertLessEqual(rows, small.rows - 2)
        # The data stays exact.
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        self.assertEqual(s.row, image.at[0] + rows)

    def sixelrun(self, persona, letters):
        path, text = sequencefile(self.tmp, "x.fa", letters)
        fifo, writer = self.feeding(text)
        t = self.start(persona)
        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        writer.join(WAIT)
        t.waitfor(b" - done\x1b\\")
        t.type(b"\r")
        self.assertEqual(t.wait(), 13)
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        below = self.dialoguechecks(t, s, fifo)
        columns, rows, width, height = expectedplace("sixel", persona)
        canvas = s.sixelcanvas(below, width, height)
        indices = expectedindices(path)
        wrong = 0
        for y in range(height):
            for x in range(width):
                want = indices[(y * 480 // height) * 640 + x * 640 // width]
                got = canvas[y][x]
                if got is None or terminalscreen.nearestindex(got, PALETTE) != want:
                    wrong += 1
        self.assertEqual(wrong, 0, f"{wrong} of {width} x {height} pixels differ")
        self.assertGreater(len(s.sixels), 1, "the picture grew while it was drawn")
        self.assertEqual((s.row, s.column), (below + rows, 0))
        return s

    def test_sixel_terminal_gets_the_screen_pixel_for_pixel(self):
        self.sixelrun(SIXEL, 60000)

    def test_sixel_on_a_small_terminal_is_reduced_nearest_neighbour(self):
        small = Persona("small sixel", attributes=b"\x1b[?64;4;22c", columns=60, rows=20,
                        cellwidth=8, cellheight=16, pixelsinsize=False)
        self.sixelrun(small, 30000)

    def halfblockrun(self, persona):
        path, _ = sequencefile(self.tmp, "h.fa", 60000)
        t = self.wholerun(persona, path, key=b"\x1b")
        self.assertTrue(t.moderestored())
        s = t.screen()
        below = self.dialoguechecks(t, s, path)
        columns, rows, width, height = self.assertshalfblocks(s, below, persona, path)
        # On the bars, their light grey itself: the half cells over pixels
        # (60, 15) in the title bar and (60, 465) in the footer, which cover
        # nothing but the bars' faces.
        for x, y in ((60, 15), (60, 465)):
            half = y * height // 480
            cell = s.cells[(below + half // 2, x * width // 640)]
            self.assertEqual(cell[half % 2], PALETTE[7], (x, y))
        inside = [s.cells[(below + r, c)] for r in range(rows * 30 // 100, rows * 60 // 100)
                  for c in range(columns * 20 // 100, columns * 45 // 100)]
        shades = {fg for fg, _ in inside} | {bg for _, bg in inside}
        for colour in shades:
            self.assertEqual(colour >> 16, colour & 0xFF, f"{colour:06x} is no grey")
        self.assertGreater(len(shades), 3, "the density shows as shades")
        self.assertEqual((s.row, s.column), (below + rows, 0))
        return t

    def test_sixel_without_a_size_in_pixels_gets_half_blocks(self):
        # Sixels are drawn in pixels, placed in cells: with no way to tell
        # one from the other, the picture is half-blocks.
        t = self.halfblockrun(Persona("sixel, no pixel sizes", attributes=b"\x1b[?62;4c",
                                      pixelsinsize=False, answerspixels=False))
        self.assertEqual(t.screen().sixels, [])

    def test_attributes_with_14_but_not_4_get_half_blocks(self):
        t = self.halfblockrun(FOURTEEN)
        # The window size had the pixels: only kitty and the attributes.
        self.assertEqual(t.asked, [ASKKITTY, ASKATTRIBUTES])

    def test_a_terminal_that_answers_nothing_gets_half_blocks(self):
        self.halfblockrun(SILENT)

    def test_inside_tmux_nothing_is_asked_and_the_picture_is_half_blocks(self):
        for persona in (TMUX, Persona("screen", term="screen")):
            with self.subTest(persona.name):
                t = self.halfblockrun(persona)
                self.assertEqual(t.asked, [])
                for q in (ASKKITTY, ASKATTRIBUTES, ASKTEXT, ASKCELL):
                    self.assertNotIn(q, t.seen())

    def test_the_dialogue_stays_in_view_with_the_picture(self):
        # The prompt's line with the name, the picture and the line below it
        # fit in the terminal together: at the end the prompt's line is
        # still on the screen, even in a terminal that was full (and so
        # scrolls with every line), of each size, for each kind of picture.
        path, _ = sequencefile(self.tmp, "v.fa", 3000)
        for columns, rows in ((80, 24), (110, 40)):
            for kind, persona in (
                    ("kitty", Persona("kitty", kitty=True, attributes=b"\x1b[?62;c",
                                      columns=columns, rows=rows)),
                    ("sixel", Persona("sixel", attributes=b"\x1b[?62;4c", columns=columns,
                                      rows=rows)),
                    ("halfblocks", Persona("silent", columns=columns, rows=rows))):
                with self.subTest(kind=kind, columns=columns, rows=rows):
                    s = self.wholerun(persona, path).screen()
                    below = self.dialoguechecks(None, s, path)
                    if kind == "kitty":
                        self.assertEqual(s.kitty[s.kittyorder[0]].at, (below, 0))
                    elif kind == "sixel":
                        self.assertEqual(s.sixels[0][:2], (below, 0))
                    else:
                        self.assertEqual(min(s.cells), (below, 0))
                    # The cursor ends on the line below the picture, the
                    # lowest reached; the prompt's line is in the last rows.
                    self.assertEqual(s.row, below + expectedplace(kind, persona)[1])
                    self.assertEqual(s.lowest, s.row)
                    self.assertGreaterEqual(below - 1, s.lowest - rows + 1,
                                            "the prompt's line scrolled away")

    def test_a_terminal_with_both_gets_kitty(self):
        path, _ = sequencefile(self.tmp, "b.fa", 2000)
        s = self.wholerun(BOTH, path).screen()
        self.assertEqual(len(s.kitty), 1)
        self.assertEqual(s.sixels, [])

    def test_keys_typed_while_the_terminal_is_asked_begin_the_reply(self):
        path, _ = sequencefile(self.tmp, "typedahead.fa", 2000)
        half = len(path) // 2
        t = self.start(SIXEL, keys=path[:half].encode())
        t.waitfor(PROMPT + path[:half].encode())
        t.type(path[half:].encode() + b"\r")
        t.waitfor(b" - done\x1b\\")
        t.type(b"q")
        self.assertEqual(t.wait(), ord("q"))
        s = t.screen()
        # Echoed after the prompt, never before it, and none of the
        # terminal's answers on the screen.
        self.dialoguechecks(t, s, path)
        self.assertNotIn(b"62;4c", t.seen())
        self.assertEqual(s.titles[-1], "cgr - " + path + " - done")

    def test_a_reply_from_a_pipe_is_shown_and_its_end_ends_the_run(self):
        path, _ = sequencefile(self.tmp, "piped.fa", 2000)
        for stdin, status, why in ((path.encode() + b"\nq", ord("q"), b""),
                                   (b"", 0, b"cgr: no file name: standard input ended "
                                            b"before one was typed\n")):
            with self.subTest(stdin=stdin):
                t = self.start(KITTY, stdin=subprocess.PIPE)
                t.proc.stdin.write(stdin)
                t.proc.stdin.close()
                self.assertEqual(t.wait(), status)
                self.assertEqual(t.proc.stderr.read(), why)
                self.assertTrue(t.moderestored())
                if status:
                    # The name, as if typed, then the picture; no window to
                    # wait for, so the key is the input's next byte.
                    self.dialoguechecks(t, t.screen(), path)
                else:
                    self.assertEqual(t.screen().kitty, {})

    def test_a_terminal_that_cannot_move_its_cursor_is_no_display(self):
        for term, why in (("dumb", "TERM is dumb"), (None, "TERM is not set")):
            with self.subTest(term=term):
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                env = withoutdisplay()
                env.pop("TERM", None)
                if term:
                    env["TERM"] = term
                done = subprocess.run([CGR], cwd=RUN, env=env, stdin=subprocess.DEVNULL,
                                      stdout=slave, stderr=subprocess.PIPE, timeout=WAIT)
                self.assertEqual(done.returncode, 255)
                self.assertRegex(done.stderr.decode(),
                                 r"\Acgr: no display: no desktop \(.+\), and standard output "
                                 r"is a terminal that cannot move its cursor \(" + why + r"\)\n\Z")


class LateAnswers(TerminalCase):
    """Answers that come after the time-out (a slow link), and answers that
    are too long or never end: the terminal shows none of them, none is in
    the name, none is the closing key, and the picture is what the answers
    in time chose."""

    def finishes(self, t, name, key=b"q"):
        """The run from the reply on: the prompt's line shows the name alone,
        the file opens, the key typed after the answers ends the run; the
        screen."""
        t.waitfor(b" - done\x1b\\")
        self.assertTrue(t.answered.wait(WAIT))
        t.type(key)
        self.assertEqual(t.wait(), key[0])
        self.assertEqual(t.proc.stderr.read(), b"")
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        self.dialoguechecks(t, s, name)
        self.assertEqual(s.titles[-1], "cgr - " + name + " - done")
        # Nothing of an answer, as it came or as a terminal echoes it.
        for shown in (b"[?62", b";62", b"^[", b"Gi=31;OK"):
            self.assertFalse(shown in t.seen(), f"{shown!r} on the terminal")
        return s

    def test_answers_after_the_time_out_are_neither_shown_nor_in_the_name(self):
        path, _ = sequencefile(self.tmp, "late.fa", 2000)
        name = path.encode()
        half = len(name) // 2
        # When the answers go, the keys typed while the terminal is asked,
        # what is typed at the prompt, and what is typed when; seconds from
        # the questions.
        cases = (
            ("at 500 ms, the name typed after them", 0.5, b"", b"", name + b"\r", 0.9),
            ("at 800 ms, while the name is typed", 0.8, b"", name[:half], name[half:] + b"\r",
             1.1),
            ("at 500 ms, the name begun while asked", 0.5, name[:half], b"", name[half:] + b"\r",
             0.9),
            ("at 800 ms, the name typed before them, the key after", 0.8, b"", name + b"\r", b"",
             0),
        )
        for what, delay, ahead, first, then, at in cases:
            with self.subTest(what):
                def answering(t, answers, delay=delay):
                    t.sleepuntil(delay)
                    t.type(answers)

                t = self.start(KITTY, keys=ahead, answering=answering)
                t.waitfor(PROMPT + ahead)
                t.type(first)
                if then:
                    t.sleepuntil(at)
                    t.type(then)
                s = self.finishes(t, path)
                # Kitty's answer came too late: the picture stays half-blocks.
                self.assertEqual(s.kitty, {})
                self.assertshalfblocks(s, self.dialoguechecks(t, s, path), KITTY, path)

    def test_an_answer_of_a_mebibyte_and_one_that_never_ends(self):
        path, _ = sequencefile(self.tmp, "long.fa", 2000)

        def mebibyte(t, answers):
            # Kitty's answer in time, then attributes of a mebibyte.
            t.type(b"\x1b_Gi=31;OK\x1b\\\x1b[?62" + b";4" * (1 << 19) + b"c")

        def endless(t, answers):
            # Parameter bytes for a second and a half, and never a final one.
            t.type(b"\x1b[?62")
            until = time.monotonic() + 1.5
            while time.monotonic() < until:
                t.type(b";62" * 1365)
                time.sleep(0.002)

        for what, answering, kitty in (("a mebibyte", mebibyte, True),
                                       ("never ends", endless, False)):
            with self.subTest(what):
                t = self.start(KITTY, answering=answering)
                t.waitfor(PROMPT)
                self.assertTrue(t.answered.wait(WAIT))
                # A moment, as the user reads the prompt.
                time.sleep(0.5)
                t.type(path.encode() + b"\r")
                s = self.finishes(t, path)
                self.assertEqual(len(s.kitty), 1 if kitty else 0)


class RealTmux(TerminalCase):
    def test_half_blocks_in_tmux(self):
        needs.program(self, "tmux")
        path, _ = sequencefile(self.tmp, "t.fa", 60000)
        socket = os.path.join(self.tmp, "tmux.sock")
        status = os.path.join(self.tmp, "status")
        env = withoutdisplay(TERM="xterm-256color")
        tmux = ["tmux", "-S", socket, "-f", "/dev/null"]

        def run(*args):
            return subprocess.run(tmux + list(args), env=env, check=True, capture_output=True,
                                  timeout=WAIT).stdout.decode()

        run("new-session", "-d", "-x", "100", "-y", "30",
            f"cd {RUN} && ./cgr; echo $? > {status}; sleep 60")
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, capture_output=True)

        def waitscreen(condition, what):
            deadline = time.monotonic() + WAIT
            while True:
                shown = run("capture-pane", "-p", "-e")
                if condition(shown):
                    return shown
                if time.monotonic() > deadline:
                    raise AssertionError(f"tmux never showed {what}: {shown!r}")
                time.sleep(0.1)

        waitscreen(lambda shown: "Enter the Genome data file name:" in shown, "the prompt")
        run("send-keys", "-l", path)
        run("send-keys", "Enter")
        waitscreen(lambda shown: shown.count("\u2580") > 100, "the picture")
        deadline = time.monotonic() + WAIT
        while run("display-message", "-p", "#{pane_title}").strip() != f"cgr - {path} - done":
            self.assertLess(time.monotonic(), deadline, "no done in the title")
            time.sleep(0.1)
        shown = run("capture-pane", "-p", "-e", "-S", "-100")
        s = terminalscreen.Screen()
        s.feed(shown.encode().replace(b"\n", b"\r\n"))
        below = next(r for r in sorted({r for r, _ in s.text})
                     if s.textrow(r).startswith(" Enter the Genome")) + 1
        self.assertshalfblocks(s, below, Persona("tmux", columns=100, rows=30), path)
        run("send-keys", "z")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(status) or os.path.getsize(status) == 0:
            self.assertLess(time.monotonic(), deadline, "cgr did not end")
            time.sleep(0.1)
        with open(status) as f:
            self.assertEqual(f.read().strip(), str(ord("z")))


class ExitPaths(TerminalCase):
    """Every way out leaves the terminal's modes as they were, and the
    screen outside any escape sequence, the cursor below the picture."""

    def drawing(self, persona=KITTY, letters=60000, **kw):
        """cgr drawing from a FIFO that stays open; the terminal, the FIFO's
        writer."""
        fifo = tempfile.mktemp(prefix="drawing", suffix=".fa", dir=self.tmp)
        os.mkfifo(fifo)
        _, text = sequencefile(self.tmp, "body.fa", letters)
        t = self.start(persona, **kw)
        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        writer = open(fifo, "wb")
        self.addCleanup(writer.close)
        writer.write(text)
        writer.flush()
        t.waitfor(b"\x1b]2;cgr - " + fifo.encode())
        t.waitfor(b"\x1b" b"8\x1b[24B\r")
        deadline = time.monotonic() + WAIT
        while termios.tcgetattr(t.slave)[3] & termios.ECHO:
            self.assertLess(time.monotonic(), deadline, "never in single-key mode")
            time.sleep(0.02)
        return t, writer

    def titlegivenback(self, s):
        """The terminal's title given back as often as it was kept, never
        before, and shown again."""
        self.assertEqual((s.titlestack, s.overpopped, s.title), ([], 0, None))

    def endsclean(self, t):
        s = t.screen()
        self.assertEqual(s.unfinished(), b"")
        image = s.kitty[s.kittyorder[0]]
        self.assertEqual((s.row, s.column), (image.at[0] + 24, 0))
        self.titlegivenback(s)

    def test_normal_end_and_failed_open(self):
        path, _ = sequencefile(self.tmp, "n.fa", 1000)
        for reply, status in ((path.encode() + b"\r", ord("x")), (b"nosuch.fa\r", 0)):
            with self.subTest(reply=reply):
                t = self.start(KITTY)
                t.waitfor(PROMPT)
                t.type(reply)
                if status:
                    t.waitfor(b" - done\x1b\\")
                    t.type(b"x")
                self.assertEqual(t.wait(), status)
                self.assertTrue(t.moderestored())
                if status:
                    self.endsclean(t)
                else:
                    self.assertEqual(t.screen().kitty, {})
                    self.titlegivenback(t.screen())

    def test_signals_while_drawing(self):
        for how, status in (("ctrl-c", -signal.SIGINT), ("sigterm", -signal.SIGTERM),
                            ("sighup", -signal.SIGHUP)):
            with self.subTest(how):
                t, writer = self.drawing()
                if how == "ctrl-c":
                    t.type(b"\x03")
                else:
                    t.proc.send_signal(signal.SIGTERM if how == "sigterm" else signal.SIGHUP)
                self.assertEqual(t.wait(), status)
                self.assertTrue(t.moderestored())
                self.endsclean(t)

    def test_stopped_and_continued_while_drawing(self):
        # Ctrl-Z: the terminal as it was, the picture ended, for the shell;
        # on continue the picture goes again, below what the shell wrote.
        report_r, report_w = os.pipe()
        control_r, control_w = os.pipe()
        for fd in (report_r, control_w):
            self.addCleanup(os.close, fd)
        fifo = os.path.join(self.tmp, "stopped.fa")
        os.mkfifo(fifo)
        path, text = sequencefile(self.tmp, "stopped-body.fa", 30000)
        t = self.start(KITTY, argv=[sys.executable, jobshell.PATH, str(report_w), str(control_r),
                                    CGR], pass_fds=(report_w, control_r))
        os.close(report_w)
        os.close(control_r)

        def report():
            return jobshell.readreport(report_r, WAIT)

        t.waitfor(PROMPT)
        t.type(fifo.encode() + b"\r")
        with open(fifo, "wb") as writer:
            half = len(text) // 2
            writer.write(text[:half])
            writer.flush()
            t.waitfor(b"\x1b" b"8\x1b[24B\r")
            deadline = time.monotonic() + WAIT
            while termios.tcgetattr(t.slave)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, "never in single-key mode")
                time.sleep(0.02)
            t.type(b"\x1a")
            self.assertEqual(report(), "stopped\n")
            self.assertTrue(t.moderestored())
            time.sleep(0.2)
            s = t.screen()
            self.assertEqual(s.unfinished(), b"")
            first = s.kitty[s.kittyorder[0]].at[0]
            self.assertEqual((s.row, s.column), (first + 24, 0))
            # The shell has the terminal's own title while cgr is stopped.
            self.titlegivenback(s)
            os.write(control_w, b"continue\n")
            deadline = time.monotonic() + WAIT
            while termios.tcgetattr(t.slave)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, "single-key mode never back")
                time.sleep(0.02)
            # Ours again once continued, kept above the terminal's own.
            while t.screen().title is None:
                self.assertLess(time.monotonic(), deadline, "no title of ours after the continue")
                time.sleep(0.02)
            s = t.screen()
            self.assertTrue(s.title.startswith("cgr - " + fifo), s.title)
            self.assertEqual(s.titlestack, [None])
            writer.write(text[half:])
        t.waitfor(b" - done\x1b\\")
        t.type(b"k")
        self.assertEqual(report(), f"exit {ord('k')}\n")
        t.wait()
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(len(s.kittyorder), 2, "placed again after the stop")
        image = s.kitty[s.kittyorder[-1]]
        self.assertGreater(image.at[0], first)
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        self.assertEqual((s.row, s.column), (image.at[0] + 24, 0))
        self.titlegivenback(s)

    def test_an_image_cut_short_is_ended(self):
        # The terminal reads nothing for a while: the frame that fills the
        # square (far more than the terminal's buffer holds) stops half way,
        # and the signal comes then.
        t, writer = self.drawing(letters=4)
        t.reading.clear()
        time.sleep(0.2)
        # Half the square's pixels white, at random: the frame that shows
        # it is about 38 KB, twice what a pseudo-terminal here buffers.
        _, more = sequencefile(self.tmp, "more.fa", 85000, seed=10)
        writer.write(more)
        writer.flush()
        time.sleep(0.5)
        t.proc.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        t.reading.set()
        self.assertEqual(t.wait(), -signal.SIGTERM)
        self.assertTrue(t.moderestored())
        self.endsclean(t)
        self.assertEqual(t.screen().cut, 1, "the frame was cut short")

    def test_stopped_with_a_frame_half_sent_sends_no_rest_of_it(self):
        # As in the test above, the frame stops half way; then a stop. The
        # stop ends the image where it was cut; once continued, the picture
        # goes again whole, and nothing of the frame cut short follows. A
        # program of an orphaned process group, as here, is not stopped by
        # SIGTSTP: it goes on at once, as after a stop and a continue.
        t, writer = self.drawing(letters=4)
        t.reading.clear()
        time.sleep(0.2)
        _, more = sequencefile(self.tmp, "more.fa", 85000, seed=10)
        path = os.path.join(self.tmp, "whole.fa")
        with open(os.path.join(self.tmp, "body.fa"), "rb") as f:
            first = f.read()
        with open(path, "wb") as f:
            f.write(first + more + b"GATTACA\n")
        writer.write(more)
        writer.flush()
        time.sleep(0.5)
        t.proc.send_signal(signal.SIGTSTP)
        time.sleep(0.2)
        t.reading.set()
        writer.write(b"GATTACA\n")
        writer.close()
        t.waitfor(b" - done\x1b\\")
        t.type(b"k")
        self.assertEqual(t.wait(), ord("k"))
        self.assertTrue(t.moderestored())
        s = t.screen()
        self.assertEqual(s.cut, 1, "the frame was cut short")
        self.assertEqual(s.unfinished(), b"")
        # No text but the dialogue's: a frame's rest would show as text.
        rows = sorted({r for r, _ in s.text})
        self.assertEqual([s.textrow(r)[:17] for r in rows], [" Enter the Genome"])
        image = s.kitty[s.kittyorder[-1]]
        expected = xwindow.indicestorgb(expectedindices(path), PALETTE)
        self.assertEqual(xwindow.countdiff(bytes(image.rgb), expected), 0)
        self.assertEqual((s.row, s.column), (image.at[0] + 24, 0))

    def test_a_terminal_lost_while_drawing(self):
        # Standard input on one terminal, the picture on another, which goes
        # away: the run ends as if the display were closed, and the
        # terminal on standard input gets its mode back.
        keys_master, keys_slave = pty.openpty()
        self.addCleanup(os.close, keys_master)
        self.addCleanup(os.close, keys_slave)
        keysmode = termios.tcgetattr(keys_slave)
        fifo = os.path.join(self.tmp, "lost.fa")
        os.mkfifo(fifo)
        t = PretendTerminal(SILENT, stdin=keys_slave)
        try:
            t.waitfor(PROMPT)
            os.write(keys_master, fifo.encode() + b"\r")
            with open(fifo, "wb") as writer:
                writer.write(b">lost\nACGT")
                writer.flush()
                t.waitfor(b"\xe2\x96\x80")
                deadline = time.monotonic() + WAIT
                while termios.tcgetattr(keys_slave)[3] & termios.ECHO:
                    self.assertLess(time.monotonic(), deadline, "never in single-key mode")
                    time.sleep(0.02)
                t.stopped = True
                t.thread.join(timeout=5)
                os.close(t.master)
                os.close(t.slave)
                t.master = os.open("/dev/null", os.O_RDONLY)
                t.slave = os.open("/dev/null", os.O_RDONLY)
                for _ in range(20):
                    try:
                        writer.write(b"GATTACA" * 10000)
                        writer.flush()
                    except BrokenPipeError:
                        break  # cgr has ended
                    time.sleep(0.3)
            self.assertEqual(t.proc.wait(timeout=WAIT), 0)
            self.assertEqual(t.proc.stderr.read(),
                             b"cgr: the display was lost: the terminal took no more output "
                             b"(Input/output error)\n")
            self.assertEqual(termios.tcgetattr(keys_slave), keysmode)
        finally:
            t.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
