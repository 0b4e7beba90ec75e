"""What the tests of the whole program share: where the program and its
files are, the screen it should show, its runs in a window under Xvfb, and
how each test file is run.

Every *_test.py here (but realterminals_test.py) is run as

    python3 FILE_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]

where RUNFOLDER holds cgr and its files, EXPECTEDSCREEN is the program that
composes the screen cgr should show, and the unittest arguments pick tests:
a class (`OnXvfb`), one test (`OnXvfb.test_lambda_genome_screen`) or a
pattern (`-k lambda`). Arguments that pick no test fail the run.
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import xwindow  # noqa: E402

RUN, EXPECTEDSCREEN, DATA = (os.path.abspath(p) for p in sys.argv[1:4])
CGR = os.path.join(RUN, "cgr")
PROMPT = b"\n Enter the Genome data file name:"
REFUSAL = b"\nBGI Error: Graphics not initialized (use 'initgraph')\n\n"
SAMPLE = os.path.join(DATA, "sample.fa")
WAIT = 20.0
ARGUMENTS = ("cgr: cgr takes no arguments (they are not used): it asks for the sequence file "
             "at its prompt\n")


PALETTE = xwindow.readpalette(os.path.join(RUN, "EGAVGA.BGI"))
_indices = {}
_screens = {}


def expectedindices(sequence):
    """The screen cgr should end on for a sequence file, as palette indices;
    composed once for each file, always with the plot's scalar steps, so that
    cgr run with other steps (CGR_PLOT_TARGET, the widest by default) is held
    to the plain ones' picture."""
    if sequence not in _indices:
        env = dict(os.environ, CGR_PLOT_TARGET="scalar")
        _indices[sequence] = subprocess.run([EXPECTEDSCREEN, RUN, sequence], check=True,
                                            capture_output=True, timeout=60, env=env).stdout
    return _indices[sequence]


def expectedscreen(sequence):
    """The screen cgr should end on for a sequence file, as R, G, B bytes;
    composed once for each file."""
    if sequence not in _screens:
        _screens[sequence] = xwindow.indicestorgb(expectedindices(sequence), PALETTE)
    return _screens[sequence]


def dialoguescreen(reply, *below):
    """The screen of the dialogue with reply typed, and the lines below it,
    as R, G, B bytes, and the text cursor's cell after the reply, (left,
    top, right, bottom), where the cursor blinks."""
    indices = subprocess.run([EXPECTEDSCREEN, "--dialogue", RUN, reply, *below], check=True,
                             capture_output=True, timeout=60).stdout
    column = len(PROMPT) - 1 + len(reply)
    return xwindow.indicestorgb(indices, PALETTE), (8 * column, 8, 8 * column + 7, 15)


def masked(shot, cell):
    """The screenshot with a cell's pixels left out."""
    left, top, right, bottom = cell
    width = 640
    rows = [shot[y * width * 3:(y + 1) * width * 3] for y in range(480)]
    for y in range(top, bottom + 1):
        rows[y] = rows[y][:left * 3] + rows[y][(right + 1) * 3:]
    return b"".join(rows)


def waitforscreen(x, proc, expected, pngpath=None, cell=None):
    """Polls screenshots until the screen is the expected one (but for a
    cell, when given, which may show anything)."""
    if cell:
        expected = masked(expected, cell)
    deadline = time.monotonic() + WAIT
    while True:
        shot = x.screenshot()
        if cell:
            shot = masked(shot, cell)
        if shot == expected:
            if pngpath:
                x.savepng(pngpath)
            return
        if proc.poll() is not None or time.monotonic() > deadline:
            failed = os.path.join(tempfile.gettempdir(), "cgr-test-failed.png")
            x.savepng(failed)
            raise AssertionError(f"{xwindow.countdiff(shot, expected)} pixels differ "
                                 f"(status {proc.poll()}, screen saved as {failed})")
        time.sleep(0.1)


def pipedrun(x, name, expected, key, program=CGR, cwd=RUN, pngpath=None, args=(), env=None,
             preexec=None, whileshown=None):
    """cgr on x, with args, with name typed on standard input; once the
    window shows the expected screen, whileshown(proc) when given, then key:
    bytes typed on standard input, or the name of a key pressed in the
    window. env: more environment; preexec: run in the child before cgr
    starts. Its status, standard output and standard error."""
    proc = x.start([program, *args], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE, env=env or {}, preexec_fn=preexec)
    try:
        proc.stdin.write(name.encode() + b"\n")
        proc.stdin.flush()
        x.waitwindow(proc)
        waitforscreen(x, proc, expected, pngpath)
        if whileshown:
            whileshown(proc)
        if isinstance(key, bytes):
            proc.stdin.write(key)
            proc.stdin.close()
        else:
            x.key(key)
        status = proc.wait(timeout=WAIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return status, proc.stdout.read(), proc.stderr.read()


def runfolder(tmp, driver=True, driverbytes=None, program=False):
    """A run folder of our own: the fonts, the driver file when asked for,
    the sample; with program, a copy of cgr itself, whose data folder is
    then this folder."""
    for name in ("LITT.CHR", "SANS.CHR", "SCRI.CHR"):
        shutil.copy(os.path.join(RUN, name), tmp)
    if driverbytes is not None:
        with open(os.path.join(tmp, "EGAVGA.BGI"), "wb") as f:
            f.write(driverbytes)
    elif driver:
        shutil.copy(os.path.join(RUN, "EGAVGA.BGI"), tmp)
    if program:
        shutil.copy(CGR, tmp)
    shutil.copy(SAMPLE, tmp)
    return tmp


def withoutdisplay(**more):
    """The environment with no way to a desktop, and more on top."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER")}
    env.update(more)
    return env


def withoutsurface():
    """The environment of a desktop whose windows have no surface of their
    own (tests/window/nosurface.cpp preloaded): a renderer draws."""
    return {"LD_PRELOAD": os.environ["CGR_NOSURFACE"],
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}


def controllingterminal():
    """For preexec_fn: a session of its own, with the terminal on standard
    input (else on standard output) as its controlling terminal, so that
    Ctrl-C or Ctrl-Z typed there reaches it, as from a shell."""
    os.setsid()
    fcntl.ioctl(0 if os.isatty(0) else 1, termios.TIOCSCTTY, 0)


def stop(proc):
    """Ends proc, where it still runs."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


class XvfbCase(unittest.TestCase):
    """cgr in a window on an X server of the test's own, with a folder of
    its own for the files it makes."""

    def setUp(self):
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        self.tmp = tempfile.mkdtemp(prefix="cgr-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_cgr(self, stdin, cwd=RUN, program=CGR, env=None):
        proc = self.x.start([program], cwd=cwd, env=env or {}, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(stdin, timeout=WAIT)
        return proc.returncode, out, err.decode()

    def windowname(self, x, wid):
        return x.xdotool("getwindowname", str(wid)).rstrip("\n")

    def waittitle(self, x, wid, proc, pattern):
        deadline = time.monotonic() + WAIT
        while True:
            title = self.windowname(x, wid)
            if re.fullmatch(pattern, title):
                return title
            if proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the window's title is {title!r}, not {pattern!r}")
            time.sleep(0.05)


def main():
    """Runs the tests that the unittest arguments after the three folders
    pick; where they pick none (a pattern that matches nothing), the run
    fails rather than pass on nothing."""
    picked = sys.argv[4:]
    result = unittest.main(argv=[sys.argv[0]] + picked, verbosity=2, exit=False).result
    if result.testsRun == 0:
        print(f"no test here matches {' '.join(picked)!r}", file=sys.stderr)
        sys.exit(5)
    sys.exit(0 if result.wasSuccessful() else 1)
