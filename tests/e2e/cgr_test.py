"""The whole program from outside: the real cgr, its real window under Xvfb,
standard input from a pipe or a pseudo-terminal, exit statuses and output.

usage: cgr_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import bz2
import fcntl
import gzip
import lzma
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import jobshell  # noqa: E402
import xwindow  # noqa: E402

RUN, EXPECTEDSCREEN, DATA = (os.path.abspath(p) for p in sys.argv[1:4])
CGR = os.path.join(RUN, "cgr")
PROMPT = b"\n Enter the Genome data file name:"
REFUSAL = b"\nBGI Error: Graphics not initialized (use 'initgraph')\n\n"
SAMPLE = os.path.join(DATA, "sample.fa")
WAIT = 20.0


PALETTE = xwindow.readpalette(os.path.join(RUN, "EGAVGA.BGI"))
_screens = {}


def expectedscreen(sequence):
    """The screen cgr should end on for a sequence file, as R, G, B bytes;
    composed once for each file."""
    if sequence not in _screens:
        indices = subprocess.run([EXPECTEDSCREEN, RUN, sequence], check=True,
                                 capture_output=True, timeout=60).stdout
        _screens[sequence] = xwindow.indicestorgb(indices, PALETTE)
    return _screens[sequence]


def dialoguescreen(reply):
    """The screen of the dialogue with reply typed, as R, G, B bytes, and the
    text cursor's cell after it, (left, top, right, bottom), where the
    cursor blinks."""
    indices = subprocess.run([EXPECTEDSCREEN, "--dialogue", RUN, reply], check=True,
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


def pipedrun(x, name, expected, key, program=CGR, cwd=RUN, pngpath=None):
    """cgr on x with name typed on standard input; once the window shows the
    expected screen, key: bytes typed on standard input, or the name of a
    key pressed in the window. Its status, standard output and standard
    error."""
    proc = x.start([program], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE)
    try:
        proc.stdin.write(name.encode() + b"\n")
        proc.stdin.flush()
        x.waitwindow(proc)
        waitforscreen(x, proc, expected, pngpath)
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


class NoDisplay(unittest.TestCase):
    def test_refuses_before_the_prompt_without_a_display(self):
        for what, env in (("no desktop at all", withoutdisplay()),
                          ("an X display that is not there",
                           withoutdisplay(DISPLAY=":9999", SDL_VIDEODRIVER="x11"))):
            with self.subTest(what):
                done = subprocess.run([CGR], cwd=RUN, env=env, input=b"sample.fa\n",
                                      capture_output=True, timeout=WAIT)
                self.assertEqual(done.stdout, REFUSAL)
                self.assertEqual(done.returncode, 255)
                # One line says why, with SDL's own words in brackets, and
                # why the terminal is no display either.
                self.assertRegex(done.stderr.decode(),
                                 r"\Acgr: no display: no desktop \(.+\), "
                                 r"and standard output is not a terminal\n\Z")


class OnXvfb(unittest.TestCase):
    def setUp(self):
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        self.tmp = tempfile.mkdtemp(prefix="cgr-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_cgr(self, stdin, cwd=RUN, program=CGR):
        proc = self.x.start([program], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
        out, err = proc.communicate(stdin, timeout=WAIT)
        return proc.returncode, out, err.decode()

    def test_no_usable_driver_file_refuses_before_the_prompt(self):
        with open(os.path.join(RUN, "EGAVGA.BGI"), "rb") as f:
            shipped = f.read()
        # Without a driver file in the current folder, the program's own
        # folder is the next place: a copy of it where there is none finds
        # none. A file in the current folder is the one taken, however bad.
        alone = runfolder(tempfile.mkdtemp(dir=self.tmp), driver=False, program=True)
        damaged = runfolder(tempfile.mkdtemp(dir=self.tmp),
                            driverbytes=shipped.replace(b"16\n", b"256\n"))
        directory = runfolder(tempfile.mkdtemp(dir=self.tmp), driver=False)
        os.mkdir(os.path.join(directory, "EGAVGA.BGI"))
        fifo = runfolder(tempfile.mkdtemp(dir=self.tmp), driver=False)
        os.mkfifo(os.path.join(fifo, "EGAVGA.BGI"))
        truncated = runfolder(tempfile.mkdtemp(dir=self.tmp), driverbytes=shipped[:-20])
        for what, folder, program, why in (
                ("missing", alone, os.path.join(alone, "cgr"),
                 "EGAVGA.BGI not found: looked for it in the current folder and in " + alone),
                ("damaged", damaged, CGR,
                 'EGAVGA.BGI is not a driver file: line 3 is "mode VGAHI 640 480 256", '
                 'not "mode VGAHI 640 480 16"'),
                ("a directory", directory, CGR, "EGAVGA.BGI is not a driver file: a directory"),
                ("a FIFO", fifo, CGR, "EGAVGA.BGI is not a driver file: not a regular file"),
                ("truncated", truncated, CGR,
                 'EGAVGA.BGI is not a driver file: line 4 is "palette 000000 0000AA 00AA00 00AAAA '
                 'AA00...", not "palette" and 16 colours of six hex digits, one blank apart')):
            with self.subTest(what):
                status, out, err = self.run_cgr(b"sample.fa\n", cwd=folder, program=program)
                self.assertEqual(out, REFUSAL)
                self.assertEqual(status, 255)
                self.assertEqual(err, "cgr: " + why + "\n")

    def test_a_window_without_a_renderer_says_so(self):
        # Preloaded into a sanitizer build, the library must not stop it.
        env = {"LD_PRELOAD": os.environ["CGR_NORENDERER"],
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
        proc = self.x.start([CGR], cwd=RUN, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(b"sample.fa\n", timeout=WAIT)
        self.assertEqual((proc.returncode, out), (255, REFUSAL))
        self.assertEqual(err.decode(), "cgr: no display: no renderer (the test's desktop has no "
                                       "renderer), and standard output is not a terminal\n")

    def test_a_name_that_cannot_be_opened_ends_with_status_zero(self):
        os.mkdir(os.path.join(self.tmp, "adirectory"))
        adirectory = self.tmp + "/adirectory"
        for what, stdin, why in (
                ("no such file", b"nosuch.fa\n",
                 "cannot open nosuch.fa: No such file or directory"),
                ("empty reply", b"\n", "no file name was typed"),
                ("a directory", adirectory.encode() + b"\n",
                 f"cannot open {adirectory}: Is a directory"),
                ("longer than a path", b"a" * 5000 + b"\n",
                 "cannot open the name typed: it is longer than the system's path limit"),
                ("a reply of a mebibyte", b"a" * (1 << 20) + b"\n",
                 "cannot open the name typed: it is longer than the system's path limit"),
                ("a name cut by a zero byte", b"sample.fa\x00x\n",
                 "cannot open the name typed: it holds a zero byte")):
            with self.subTest(what):
                status, out, err = self.run_cgr(stdin,
                                                cwd=runfolder(tempfile.mkdtemp(dir=self.tmp)))
                self.assertEqual(out, PROMPT)
                self.assertEqual(status, 0)
                self.assertEqual(err, "cgr: " + why + "\n")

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

    def test_dev_null_is_an_empty_file(self):
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(OnATerminal.stop, proc)
        proc.stdin.write(b"/dev/null\n")
        proc.stdin.flush()
        waitforscreen(self.x, proc, expectedscreen("/dev/null"))
        proc.stdin.write(b"k")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))

    def test_a_file_it_may_not_read_ends_with_status_zero(self):
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp))
        secret = os.path.join(folder, "secret.fa")
        shutil.copy(SAMPLE, secret)
        os.chmod(secret, 0)
        preexec = None
        env = {}
        if os.geteuid() == 0:
            # Root reads anything: the program runs as nobody, with a copy of
            # the X cookie it may read.
            for path in (self.tmp, folder):
                os.chmod(path, 0o755)
            cookie = os.path.join(folder, "Xauthority")
            shutil.copy(self.x.env["XAUTHORITY"], cookie)
            os.chmod(cookie, 0o644)
            env = {"XAUTHORITY": cookie, "HOME": folder}

            def preexec():
                os.setgid(65534)
                os.setuid(65534)
        proc = self.x.start([CGR], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, preexec_fn=preexec)
        out, err = proc.communicate(b"secret.fa\n", timeout=WAIT)
        self.assertEqual((proc.returncode, out), (0, PROMPT))
        self.assertEqual(err.decode(), "cgr: cannot open secret.fa: Permission denied\n")

    def test_a_name_typed_into_the_window_is_the_reply(self):
        # Started as from a desktop's menu: nothing on standard input. On a
        # desktop no larger than the picture, the window takes the whole
        # screen, so the screen is the window's picture.
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp))
        proc = x.start([CGR], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
        self.addCleanup(OnATerminal.stop, proc)
        wid = x.waitwindow(proc)
        self.assertEqual(self.windowname(x, wid), "cgr")
        x.xdotool("windowactivate", "--sync", str(wid))
        x.xdotool("type", "--delay", "30", "samplw")
        x.key("BackSpace")
        x.xdotool("type", "--delay", "30", "e.fa")
        screen, cursor = dialoguescreen("sample.fa")
        waitforscreen(x, proc, screen, cell=cursor)
        x.key("Return")
        waitforscreen(x, proc, expectedscreen(os.path.join(folder, "sample.fa")))
        self.waittitle(x, wid, proc, re.escape("cgr - sample.fa - done"))
        x.key("x")
        self.assertEqual(proc.wait(timeout=WAIT), ord("x"))
        # Standard output is no terminal: it holds the prompt alone.
        self.assertEqual(proc.stdout.read(), PROMPT)
        self.assertEqual(proc.stderr.read(), b"")

    def test_the_window_title_follows_the_run(self):
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        fifo = os.path.join(self.tmp, "slow.fa")
        os.mkfifo(fifo)
        proc = x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(OnATerminal.stop, proc)
        wid = x.waitwindow(proc)
        self.assertEqual(self.windowname(x, wid), "cgr")
        proc.stdin.write(fifo.encode() + b"\n")
        proc.stdin.flush()
        with open(fifo, "wb") as writer:
            self.waittitle(x, wid, proc, re.escape(f"cgr - {fifo}"))
            # Of a pipe the size is not known: the megabytes read so far.
            writer.write(b">slow\n" + b"ACGT\n" * 700000)
            writer.flush()
            self.waittitle(x, wid, proc, re.escape(f"cgr - {fifo} - 3 MB"))
        self.waittitle(x, wid, proc, re.escape(f"cgr - {fifo} - done"))
        proc.stdin.write(b"q")
        proc.stdin.flush()
        self.assertEqual(proc.wait(timeout=WAIT), ord("q"))

        # Of a file, the share of it read so far.
        sparse = os.path.join(self.tmp, "sparse.fa")
        with open(sparse, "wb") as f:
            f.write(b">t\nACGT")
            f.truncate(1 << 40)
        proc = x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(OnATerminal.stop, proc)
        proc.stdin.write(sparse.encode() + b"\n")
        proc.stdin.flush()
        wid = x.waitwindow(proc)
        self.waittitle(x, wid, proc, re.escape(f"cgr - {sparse} - ") + r"\d%")
        self.assertEqual(x.closewindow(wid, proc), 0)

    def test_a_whole_run_writes_no_file(self):
        # Libraries find the home folder through the password file, whatever
        # HOME says: the calls themselves are watched.
        trace = os.path.join(self.tmp, "trace")
        calls = "openat,open,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat," \
                "link,linkat,symlink,symlinkat,truncate"
        # Only the calls that succeeded (-z), each on one line. (In the
        # sanitizer build, the leak check cannot run under strace.)
        asan = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        proc = self.x.start(["strace", "-f", "-qq", "-z", "-o", trace, "-e", "trace=" + calls,
                             CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            env={"ASAN_OPTIONS": asan})
        proc.stdin.write(SAMPLE.encode() + b"\n")
        proc.stdin.flush()
        waitforscreen(self.x, proc, expectedscreen(SAMPLE))
        proc.stdin.write(b"x")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=WAIT), ord("x"))
        writes = []
        with open(trace) as f:
            for line in f:
                opened = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)', line)
                if opened:
                    path, flags = opened.groups()
                    if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags) and \
                            not path.startswith("/dev/"):
                        writes.append(line.strip())
                elif re.search(r"\b(creat|mkdir|mkdirat|rename|renameat2?|unlink|unlinkat|"
                               r"link|linkat|symlink|symlinkat|truncate)\(", line):
                    writes.append(line.strip())
        self.assertEqual(writes, [])

    def test_whole_run_draws_the_expected_screen_and_ends_with_the_key(self):
        expected = expectedscreen(SAMPLE)
        for key, status in (("x", 120), ("Return", 13), ("F1", 0), (b"A", 65)):
            with self.subTest(key=key):
                self.assertEqual(pipedrun(self.x, SAMPLE, expected, key)[:2], (status, PROMPT))

    def test_lambda_genome_screen(self):
        lam = os.path.join(RUN, "lambda.fa")
        if not os.path.exists(lam):
            self.skipTest("lambda.fa not in the run folder (./setup puts it there)")
        status, _, _ = pipedrun(self.x, "lambda.fa", expectedscreen(lam), b"q",
                                pngpath=os.path.join(RUN, "screen-lambda.png"))
        self.assertEqual(status, ord("q"))

    def test_a_compressed_file_shows_its_text_and_a_broken_one_says_where(self):
        with open(SAMPLE, "rb") as f:
            text = f.read()
        whole = gzip.compress(text)
        cut = whole[:len(whole) * 2 // 3]
        # The cut file's screen as the reader reads it in process (the unit
        # tests hold its text to zlib's).
        cutname = os.path.join(self.tmp, "cut.fa.gz")
        for what, data, screenof, stderr in (
                ("gzip", whole, SAMPLE, rb""),
                ("cut short", cut, cutname,
                 rb"cgr: [^\n]*cut\.fa\.gz: the compressed data ends inside a member at byte "
                 + str(len(cut)).encode() + rb" of the file, after [0-9]+ bytes of text\n")):
            with self.subTest(what):
                name = os.path.join(self.tmp, what.split()[0] + ".fa.gz")
                with open(name, "wb") as f:
                    f.write(data)
                status, stdout, stderrtext = pipedrun(self.x, name, expectedscreen(screenof), b"q")
                self.assertEqual(status, ord("q"))
                # Standard output as for any file; the one line on standard
                # error.
                self.assertEqual(stdout, PROMPT)
                self.assertRegex(stderrtext, b"\\A" + stderr + b"\\Z")

    def test_xz_zstd_and_bzip2_files_show_their_text_and_a_cut_one_says_where(self):
        with open(SAMPLE, "rb") as f:
            text = f.read()
        zstd = shutil.which("zstd")
        if zstd is None:
            if os.environ.get("CI"):
                self.fail("no zstd here (./setup installs it)")
            self.skipTest("no zstd here (./setup installs it)")
        formats = (
            ("xz", lzma.compress(text), "stream"),
            ("zst", subprocess.run([zstd, "-q", "-c"], input=text, stdout=subprocess.PIPE,
                                   check=True).stdout, "frame"),
            ("bz2", bz2.compress(text), "stream"),
        )
        for suffix, whole, unit in formats:
            cut = whole[:len(whole) * 2 // 3]
            for what, data, stderr in (
                    ("whole", whole, rb""),
                    ("cut", cut,
                     rb"cgr: [^\n]*cut\.fa\." + suffix.encode() +
                     rb": the compressed data ends inside a " + unit.encode() + rb" at byte " +
                     str(len(cut)).encode() + rb" of the file, after [0-9]+ bytes of text\n")):
                with self.subTest(format=suffix, what=what):
                    name = os.path.join(self.tmp, what + ".fa." + suffix)
                    with open(name, "wb") as f:
                        f.write(data)
                    # A whole file's screen is the plain file's; a cut one's
                    # as the reader reads it in process (the unit tests hold
                    # its text to the library's).
                    screen = expectedscreen(SAMPLE if what == "whole" else name)
                    status, stdout, stderrtext = pipedrun(self.x, name, screen, b"q")
                    self.assertEqual(status, ord("q"))
                    self.assertEqual(stdout, PROMPT)
                    self.assertRegex(stderrtext, b"\\A" + stderr + b"\\Z")

    def test_key_pressed_while_drawing_ends_the_wait_at_once(self):
        fifo = os.path.join(self.tmp, "slow.fa")
        os.mkfifo(fifo)
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        proc.stdin.write(fifo.encode() + b"\n")
        proc.stdin.flush()
        with open(fifo, "wb") as writer:
            writer.write(b">slow\nACGT")
            writer.flush()
            self.x.waitwindow(proc)
            # The body is not finished: the key waits for the closing message.
            self.x.key("k")
            time.sleep(0.3)
            self.assertIsNone(proc.poll())
            writer.write(b"GATTACA\n")
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))


    def test_closing_the_window_ends_a_run_on_input_that_plots_nothing(self):
        # Each of these would keep the program busy, or waiting, for long
        # without a single point to plot.
        sparse = os.path.join(self.tmp, "sparse.fa")
        with open(sparse, "wb") as f:
            f.write(b">t\nACGT")
            f.truncate(1 << 40)  # a terabyte of zero bytes, on no disk
        fifo = os.path.join(self.tmp, "nowriter.fa")
        os.mkfifo(fifo)
        # Compressed bombs: 64 GiB of N in a few megabytes, streams of 16 MiB
        # each, one after another.
        nothing = b">t\n" + b"N" * (16 << 20)
        bombs = []
        zstd = shutil.which("zstd")
        for suffix, stream in (
                ("xz", lambda: lzma.compress(nothing, preset=0)),
                ("zst", lambda: subprocess.run([zstd, "-q", "-c"], input=nothing,
                                               stdout=subprocess.PIPE, check=True).stdout),
                ("bz2", lambda: bz2.compress(nothing, 1))):
            if suffix == "zst" and zstd is None:
                continue
            bomb = os.path.join(self.tmp, "bomb.fa." + suffix)
            with open(bomb, "wb") as f:
                f.write(stream() * 4096)
            bombs.append(("64 GiB of no nucleotide as " + suffix, bomb))
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        for what, name in [("a terabyte of no nucleotide", sparse),
                           ("a title line that never ends", "/dev/zero"),
                           ("a FIFO no one writes to", fifo)] + bombs:
            with self.subTest(what):
                proc = x.start([CGR], cwd=RUN, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL)
                self.addCleanup(OnATerminal.stop, proc)
                proc.stdin.write(name.encode() + b"\n")
                proc.stdin.flush()
                wid = x.waitwindow(proc)
                time.sleep(0.5)
                self.assertIsNone(proc.poll())
                self.assertEqual(x.closewindow(wid, proc), 0)
        # A reply that never ends: the window still shows the prompt and
        # closes.
        with self.subTest("a reply that never ends"), open("/dev/zero", "rb") as zero:
            proc = x.start([CGR], cwd=RUN, stdin=zero, stdout=subprocess.DEVNULL)
            self.addCleanup(OnATerminal.stop, proc)
            wid = x.waitwindow(proc)
            self.assertEqual(self.windowname(x, wid), "cgr")
            time.sleep(0.5)
            self.assertIsNone(proc.poll())
            self.assertEqual(x.closewindow(wid, proc), 0)


def controllingterminal():
    """For preexec_fn: a session of its own, with the terminal on standard
    input as its controlling terminal, so that Ctrl-C or Ctrl-Z typed there
    reaches it, as from a shell."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class TerminalCase(unittest.TestCase):
    """Standard input and output on a pseudo-terminal, as from a shell."""

    def setUp(self):
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        self.master, self.slave = pty.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        self.mode = termios.tcgetattr(self.slave)
        self.tmp = tempfile.mkdtemp(prefix="cgr-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def start(self, x=None, preexec=None):
        x = x or self.x
        proc = subprocess.Popen([CGR], cwd=RUN, env=x.env, stdin=self.slave,
                                stdout=self.slave, stderr=subprocess.DEVNULL,
                                preexec_fn=preexec or controllingterminal)
        self.addCleanup(self.stop, proc)
        self.readuntil(PROMPT)
        return proc

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    def readuntil(self, text):
        seen = b""
        deadline = time.monotonic() + WAIT
        while text not in seen.replace(b"\r\n", b"\n"):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} on the terminal, only {seen!r}")
            if select.select([self.master], [], [], 0.1)[0]:
                seen += os.read(self.master, 4096)
        return seen

    def typed(self, data):
        os.write(self.master, data)

    def assertmoderestored(self):
        self.assertEqual(termios.tcgetattr(self.slave), self.mode)

    def drawing(self, proc, fifo):
        """Answers the prompt with fifo and gives it the start of a body; the
        writer, still open, once the terminal is in single-key mode."""
        os.mkfifo(fifo)
        self.typed(fifo.encode() + b"\r")
        writer = open(fifo, "wb")
        writer.write(b">slow\nACGT")
        writer.flush()
        self.waitmode(echo=False)
        return writer

    def waitmode(self, echo):
        deadline = time.monotonic() + WAIT
        while bool(termios.tcgetattr(self.slave)[3] & termios.ECHO) != echo:
            self.assertLess(time.monotonic(), deadline, f"echo never {echo}")
            time.sleep(0.05)


class OnATerminal(TerminalCase):
    def test_ctrl_c_is_the_key_three_in_the_final_wait(self):
        proc = self.start()
        self.typed(SAMPLE.encode() + b"\r")
        self.x.waitwindow(proc)
        waitforscreen(self.x, proc, expectedscreen(SAMPLE))
        self.assertNotEqual(termios.tcgetattr(self.slave)[3] & termios.ECHO, termios.ECHO)
        self.typed(b"\x03")
        self.assertEqual(proc.wait(timeout=WAIT), 3)
        self.assertmoderestored()

    def test_terminal_keys_as_pc_keys(self):
        for typed, status in ((b"\r", 13), (b"\x1b[A", 0), (b"\x7f", 8), (b"\x1a", 26),
                              (b"\x1b", 27), (b"\x1bx", 0), (b"\x1b1", 0), ("\u00e9".encode(), 130),
                              (b"\xe9", 0xe9)):
            with self.subTest(typed=typed):
                proc = self.start()
                self.typed(SAMPLE.encode() + b"\r")
                self.x.waitwindow(proc)
                waitforscreen(self.x, proc, expectedscreen(SAMPLE))
                self.typed(typed)
                self.assertEqual(proc.wait(timeout=WAIT), status)
                self.assertmoderestored()

    def test_a_title_that_never_ends_is_interrupted_by_ctrl_c(self):
        proc = self.start()
        self.typed(b"/dev/zero\r")
        self.x.waitwindow(proc)
        self.waitmode(echo=False)
        time.sleep(0.3)
        self.assertIsNone(proc.poll())
        self.typed(b"\x03")
        self.assertEqual(proc.wait(timeout=WAIT), -signal.SIGINT)
        self.assertmoderestored()

    def test_interrupted_while_drawing_restores_the_terminal(self):
        for how in ("ctrl-c", "sigterm", "window closed"):
            with self.subTest(how):
                fifo = os.path.join(self.tmp, how.replace(" ", "") + ".fa")
                os.mkfifo(fifo)
                x = self.x
                if how == "window closed":
                    # Closed as a user closes it: through the window manager.
                    x = xwindow.XServer(timeout=WAIT, windowmanager=True)
                    self.addCleanup(x.close)
                proc = self.start(x)
                self.typed(fifo.encode() + b"\r")
                with open(fifo, "wb") as writer:
                    writer.write(b">never ends\nACGT")
                    writer.flush()
                    wid = x.waitwindow(proc)
                    # Keys typed now wait, unechoed, for the end.
                    deadline = time.monotonic() + WAIT
                    while termios.tcgetattr(self.slave)[3] & termios.ECHO:
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.05)
                    if how == "ctrl-c":
                        self.typed(b"\x03")
                        self.assertEqual(proc.wait(timeout=WAIT), -signal.SIGINT)
                    elif how == "sigterm":
                        proc.send_signal(signal.SIGTERM)
                        self.assertEqual(proc.wait(timeout=WAIT), -signal.SIGTERM)
                    else:
                        self.assertEqual(x.closewindow(wid, proc), 0)
                self.assertmoderestored()

    def test_flow_control_keys_typed_while_drawing_are_kept(self):
        for typed in (b"\x13", b"\x11"):  # Ctrl-S, Ctrl-Q
            with self.subTest(typed=typed):
                proc = self.start()
                with self.drawing(proc, os.path.join(self.tmp, f"{typed[0]}.fa")) as writer:
                    self.typed(typed)
                    time.sleep(0.3)
                    writer.write(b"GATTACA\n")
                self.assertEqual(proc.wait(timeout=WAIT), typed[0])
                self.assertmoderestored()

    def test_suspended_while_drawing_gives_the_terminal_back_then_resumes(self):
        report_r, report_w = os.pipe()
        control_r, control_w = os.pipe()
        for fd in (report_r, control_w):
            self.addCleanup(os.close, fd)

        shell = subprocess.Popen(
            [sys.executable, jobshell.PATH, str(report_w), str(control_r), CGR],
            cwd=RUN, env=self.x.env, stdin=self.slave, stdout=self.slave,
            stderr=subprocess.DEVNULL, preexec_fn=controllingterminal,
            pass_fds=(report_w, control_r))
        os.close(report_w)
        os.close(control_r)
        self.addCleanup(self.stop, shell)
        self.readuntil(PROMPT)

        def report():
            return jobshell.readreport(report_r, WAIT)

        with self.drawing(shell, os.path.join(self.tmp, "suspended.fa")) as writer:
            for _ in range(2):
                self.typed(b"\x1a")  # Ctrl-Z: the terminal stops the job
                self.assertEqual(report(), "stopped\n")
                self.assertmoderestored()
                os.write(control_w, b"continue\n")
                self.waitmode(echo=False)
            writer.write(b"GATTACA\n")
        self.typed(b"k")
        self.assertEqual(report(), f"exit {ord('k')}\n")
        self.assertEqual(shell.wait(timeout=WAIT), 0)
        self.assertmoderestored()

    def test_a_reply_typed_in_the_window_is_echoed_on_the_terminal(self):
        proc = self.start()
        # Half a line typed in the terminal, then the whole reply in the
        # window: the window's line is the name, the terminal's is dropped.
        self.typed(b"abc")
        self.x.waitwindow(proc)
        self.x.xdotool("type", "--delay", "30", SAMPLE)
        self.x.key("Return")
        seen = self.readuntil(SAMPLE.encode() + b"\n")
        self.assertEqual(seen.replace(b"\r\n", b"\n"), b"abc" + SAMPLE.encode() + b"\n")
        waitforscreen(self.x, proc, expectedscreen(SAMPLE))
        self.typed(b"k")
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))
        self.assertmoderestored()

    def test_a_display_taken_away_ends_the_run_as_a_closed_window_does(self):
        # Another X client destroys the window, or cuts the program's
        # connection, at the prompt, while drawing, and in the final wait.
        for how in ("windowclose", "windowkill"):
            for when in ("prompt", "drawing", "final wait"):
                with self.subTest(how=how, when=when):
                    err = os.path.join(self.tmp, f"{how}-{when.replace(' ', '')}.err")
                    with open(err, "wb") as errfile:
                        proc = subprocess.Popen([CGR], cwd=RUN, env=self.x.env, stdin=self.slave,
                                                stdout=self.slave, stderr=errfile,
                                                preexec_fn=controllingterminal)
                    self.addCleanup(self.stop, proc)
                    self.readuntil(PROMPT)
                    wid = self.x.waitwindow(proc)
                    writer = None
                    if when != "prompt":
                        writer = self.drawing(proc, os.path.join(self.tmp, f"{how}-{when}.fa"))
                    if when == "final wait":
                        writer.write(b"GATTACA\n")
                        writer.close()
                        deadline = time.monotonic() + WAIT
                        while termios.tcgetattr(self.slave)[3] & termios.ISIG:
                            self.assertLess(time.monotonic(), deadline)
                            time.sleep(0.05)
                    self.x.xdotool(how, str(wid))
                    self.assertEqual(proc.wait(timeout=WAIT), 0)
                    if writer:
                        writer.close()
                    with open(err, "rb") as f:
                        self.assertRegex(f.read().decode(),
                                         r"\Acgr: the display was lost: [^\n]+\n\Z")
                    self.assertmoderestored()

    def test_failed_open_leaves_the_terminal_as_it_was(self):
        proc = self.start()
        self.typed(b"nosuch.fa\r")
        self.assertEqual(proc.wait(timeout=WAIT), 0)
        self.assertmoderestored()


class Installed(unittest.TestCase):
    """cgr installed to a prefix of its own runs from any folder."""

    def setUp(self):
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        self.tmp = tempfile.mkdtemp(prefix="cgr-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.prefix = os.path.join(self.tmp, "prefix")
        subprocess.run([os.environ.get("CGR_CMAKE", "cmake"), "--install", RUN,
                        "--prefix", self.prefix], check=True, capture_output=True, timeout=60)
        self.program = os.path.join(self.prefix, "bin", "cgr")
        self.empty = os.path.join(self.tmp, "empty")
        os.mkdir(self.empty)

    def test_installs_the_program_its_files_and_a_desktop_entry(self):
        for path in ("bin/cgr", "share/cgr/EGAVGA.BGI", "share/cgr/LITT.CHR",
                     "share/cgr/SANS.CHR", "share/cgr/SCRI.CHR",
                     "share/applications/cgr.desktop"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)
        with open(os.path.join(self.prefix, "share/applications/cgr.desktop")) as f:
            entry = f.read()
        self.assertIn("\nExec=cgr\n", entry)
        self.assertIn("\nTerminal=false\n", entry)

    def test_runs_from_an_empty_folder(self):
        status, stdout, _ = pipedrun(self.x, SAMPLE, expectedscreen(SAMPLE), b"k",
                                     program=self.program, cwd=self.empty)
        self.assertEqual((status, stdout), (ord("k"), PROMPT))

    def test_a_driver_file_in_the_current_folder_wins(self):
        with open(os.path.join(self.empty, "EGAVGA.BGI"), "wb") as f:
            f.write(b"BGI host driver 2\n")
        done = subprocess.run([self.program], cwd=self.empty, env=self.x.env,
                              input=SAMPLE.encode() + b"\n", capture_output=True, timeout=WAIT)
        self.assertEqual((done.returncode, done.stdout), (255, REFUSAL))
        self.assertEqual(done.stderr.decode(),
                         'cgr: EGAVGA.BGI is not a driver file: line 1 is "BGI host driver 2", '
                         'not "BGI host driver 1"\n')


# Every signal whose default action ends a program, as the system lists
# them: all but those ignored by default, the stops, the continue, and
# SIGKILL, which no program can catch.
NOT_ENDING = {signal.SIGCHLD, signal.SIGURG, signal.SIGWINCH, signal.SIGCONT, signal.SIGSTOP,
              signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGKILL}
ENDING = sorted(int(s) for s in signal.valid_signals() if s not in NOT_ENDING)
REALTIME = [s for s in ENDING if s >= signal.SIGRTMIN]


def nocore():
    """For preexec_fn: the terminal as controlling terminal, and no core
    file from the signals that would leave one."""
    controllingterminal()
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class SignalCase(TerminalCase):
    """A signal whose default action ends a program ends cgr by that same
    signal, with the terminal as it was, while drawing and in the final wait
    (when even Ctrl-C is a key)."""

    def waitflag(self, flag, on):
        deadline = time.monotonic() + WAIT
        while bool(termios.tcgetattr(self.slave)[3] & flag) != on:
            self.assertLess(time.monotonic(), deadline, f"local mode {flag:#x} never {on}")
            time.sleep(0.05)

    def checksignals(self, signals):
        self.assertTrue(signals)
        for sig in signals:
            for when in ("drawing", "final wait"):
                with self.subTest(signal=sig, when=when):
                    proc = self.start(preexec=nocore)
                    fifo = os.path.join(self.tmp, f"{sig}-{when.replace(' ', '')}.fa")
                    with self.drawing(proc, fifo) as writer:
                        if when == "final wait":
                            writer.write(b"GATTACA\n")
                            writer.close()
                            self.waitflag(termios.ISIG, False)
                        os.kill(proc.pid, sig)
                        self.assertEqual(proc.wait(timeout=WAIT), -sig)
                    self.assertmoderestored()


class Signals(SignalCase):
    def test_the_standard_signals(self):
        # SIGUSR1, SIGALRM, SIGXCPU, SIGPROF, SIGSEGV, SIGHUP and the rest.
        self.checksignals([s for s in ENDING if s < signal.SIGRTMIN])


class RealtimeSignals(SignalCase):
    def test_the_first_half_of_the_realtime_signals(self):
        self.checksignals(REALTIME[:len(REALTIME) // 2])


class MoreRealtimeSignals(SignalCase):
    def test_the_second_half_of_the_realtime_signals(self):
        self.checksignals(REALTIME[len(REALTIME) // 2:])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
