"""Pretend terminals for the tests of the whole program with a terminal for
its display: no desktop, standard output on a pseudo-terminal whose other
end plays a terminal (kitty, a sixel terminal, one whose attributes list 14
but not 4, one inside tmux, one that answers nothing), answers cgr's
questions as that terminal would and keeps all cgr writes, for
terminalscreen to decode; and where the picture should be.
"""

import fcntl
import os
import pty
import random
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from programtest import CGR, PALETTE, PROMPT, RUN, WAIT, controllingterminal, expectedindices
import terminalscreen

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


def bareterminal(**more):
    """The environment with no way to a desktop, outside tmux and screen,
    and more on top."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER",
                        "TMUX", "STY")}
    env.update(more)
    return env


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
            argv or [CGR], cwd=cwd, env=bareterminal(TERM=persona.term, **persona.env),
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

