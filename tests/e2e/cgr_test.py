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
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import jobshell  # noqa: E402
import needs  # noqa: E402
import terminalscreen  # noqa: E402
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
_screens = {}


def expectedscreen(sequence):
    """The screen cgr should end on for a sequence file, as R, G, B bytes;
    composed once for each file."""
    if sequence not in _screens:
        indices = subprocess.run([EXPECTEDSCREEN, RUN, sequence], check=True,
                                 capture_output=True, timeout=60).stdout
        _screens[sequence] = xwindow.indicestorgb(indices, PALETTE)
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
                # why the terminal is no display either, with the hint for a
                # program run by ssh without a terminal.
                self.assertRegex(done.stderr.decode(),
                                 r"\Acgr: no display: no desktop \(.+\), "
                                 r"and standard output is not a terminal "
                                 r"\(over SSH, ssh -t gives it one\)\n\Z")

    def test_arguments_are_told_unused_and_the_run_goes_on(self):
        # As `cgr lambda.fa` or `cgr --help` would be typed: a line of its
        # own before anything else, then the run as without them.
        for args in (["sample.fa"], ["--help"], ["-", "x", ""]):
            with self.subTest(args=args):
                done = subprocess.run([CGR, *args], cwd=RUN, env=withoutdisplay(),
                                      input=b"sample.fa\n", capture_output=True, timeout=WAIT)
                self.assertEqual((done.returncode, done.stdout), (255, REFUSAL))
                lines = done.stderr.decode().splitlines(keepends=True)
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], ARGUMENTS)
                self.assertTrue(lines[1].startswith("cgr: no display: "), lines[1])


class OnXvfb(unittest.TestCase):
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
                                       "renderer), and standard output is not a terminal (over "
                                       "SSH, ssh -t gives it one)\n")

    def test_the_window_draws_without_opengl_unless_it_has_no_surface(self):
        # Either way the same screen, the key's status and not a word more;
        # OpenGL's libraries (Mesa's software one and its LLVM, on Xvfb) are
        # loaded only for the renderer.
        for what, env, opengl in (("on its own surface", {}, False),
                                  ("through a renderer", withoutsurface(), True)):
            with self.subTest(what):
                mapped = []
                status, out, err = pipedrun(
                    self.x, SAMPLE, expectedscreen(SAMPLE), b"k", env=env,
                    whileshown=lambda proc: mapped.extend(xwindow.openglmapped(proc.pid)))
                self.assertEqual((status, out, err), (ord("k"), PROMPT, b""))
                self.assertEqual(bool(mapped), opengl, mapped)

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
                 "cannot open the name typed: it holds a zero byte"),
                # Names that would set the terminal's title or ask it for a
                # report reach standard error quoted, no byte of them raw.
                ("a name that sets the title", b"\x1b]2;owned\x07x.fa\n",
                 "cannot open $'\\033'']2;owned'$'\\a''x.fa': No such file or directory"),
                ("a name that asks for a report", b"\x1b[21t\n",
                 "cannot open $'\\033''[21t': No such file or directory"),
                ("a name of no UTF-8", b"\xff\xc2\x9b.fa\n",
                 "cannot open $'\\377\\302\\233''.fa': No such file or directory")):
            with self.subTest(what):
                status, out, err = self.run_cgr(stdin,
                                                cwd=runfolder(tempfile.mkdtemp(dir=self.tmp)))
                self.assertEqual(out, PROMPT)
                self.assertEqual(status, 0)
                self.assertEqual(err, "cgr: " + why + "\n")

    def test_a_name_beginning_with_a_tilde_is_told_it_is_not_expanded(self):
        # The shell's ~ means nothing here: the hint gives the path it would
        # have meant, as HOME says. Only a name that fails to open gets it,
        # and only one beginning "~/".
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp))
        os.mkdir(os.path.join(folder, "~"))
        shutil.copy(SAMPLE, os.path.join(folder, "~", "here.fa"))
        nosuch = "~/nosuch.fa: No such file or directory"
        for what, name, home, why in (
                ("HOME set", "~/nosuch.fa", "/home/ana",
                 f"cannot open {nosuch} (~ is not expanded: type the full path, "
                 "/home/ana/nosuch.fa)"),
                ("HOME with its slash", "~/nosuch.fa", "/home/ana/",
                 f"cannot open {nosuch} (~ is not expanded: type the full path, "
                 "/home/ana/nosuch.fa)"),
                ("HOME empty", "~/nosuch.fa", "",
                 f"cannot open {nosuch} (~ is not expanded: type the full path)"),
                ("another user's", "~ana/nosuch.fa", "/home/ana",
                 "cannot open ~ana/nosuch.fa: No such file or directory"),
                ("a folder named ~ opens as any other", "~/here.fa", "/home/ana", None)):
            with self.subTest(what):
                status, out, err = self.run_cgr(name.encode() + b"\nq", cwd=folder,
                                                env={"HOME": home})
                self.assertEqual(out, PROMPT)
                self.assertEqual((status, err),
                                 (0, f"cgr: {why}\n") if why else (ord("q"), ""))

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
        # A copy of cgr in the folder, which nobody may reach wherever the
        # build lies (a clone in a folder of mode 0700, for one).
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp), program=True)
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
            # And, under the sanitizers, a copy of the suppressions it may read.
            lsan = os.environ.get("LSAN_OPTIONS", "")
            suppressions = re.search(r"suppressions=([^:]+)", lsan)
            if suppressions:
                readable = os.path.join(folder, "lsan.supp")
                shutil.copy(suppressions.group(1), readable)
                os.chmod(readable, 0o644)
                env["LSAN_OPTIONS"] = lsan.replace(suppressions.group(1), readable)

            def preexec():
                os.setgid(65534)
                os.setuid(65534)
        proc = self.x.start([os.path.join(folder, "cgr")], cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            preexec_fn=preexec)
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

    def test_a_name_typed_into_the_window_that_cannot_be_opened_is_told_there(self):
        # As from a desktop's menu, where the window is all the user sees:
        # the reason below the name, until a key or the window's closing;
        # the status is 0 either way, and the same line goes to standard
        # error. One reason takes two rows of the console's 80 columns.
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp))
        os.mkdir(os.path.join(folder, "afolder"))
        cases = (("nosuch.fa", "cannot open nosuch.fa: No such file or directory", "key"),
                 ("afolder", "cannot open afolder: Is a directory", "closed"),
                 ("~/lambda.fa", "cannot open ~/lambda.fa: No such file or directory (~ is not "
                                 "expanded: type the full path, /home/ana/lambda.fa)", "key"),
                 ("", "no file name was typed", "closed"))
        self.assertGreater(len("cgr: " + cases[2][1]), 80)
        for name, why, end in cases:
            with self.subTest(name=name, end=end):
                proc = x.start([CGR], cwd=folder, env={"HOME": "/home/ana"},
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
                self.addCleanup(OnATerminal.stop, proc)
                wid = x.waitwindow(proc)
                x.xdotool("windowactivate", "--sync", str(wid))
                if name:
                    x.xdotool("type", "--delay", "30", name)
                x.key("Return")
                screen, _ = dialoguescreen(name, "cgr: " + why)
                waitforscreen(x, proc, screen)
                time.sleep(0.3)
                self.assertIsNone(proc.poll(), "the window did not stay")
                if end == "key":
                    x.key("x")
                    status = proc.wait(timeout=WAIT)
                else:
                    status = x.closewindow(wid, proc)
                self.assertEqual(status, 0)
                self.assertEqual(proc.stdout.read(), PROMPT)
                self.assertEqual(proc.stderr.read().decode(), "cgr: " + why + "\n")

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
        # HOME says: the calls themselves are watched. On the window's own
        # surface, and through OpenGL's renderer, whose shader cache would
        # write.
        calls = "openat,open,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat," \
                "link,linkat,symlink,symlinkat,truncate"
        # Only the calls that succeeded (-z), each on one line. (In the
        # sanitizer build, the leak check cannot run under strace.)
        asan = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        for what, preload in (("on its own surface", []),
                              ("through a renderer",
                               ["-E", "LD_PRELOAD=" + os.environ["CGR_NOSURFACE"]])):
            with self.subTest(what):
                trace = os.path.join(self.tmp, "trace")
                proc = self.x.start(["strace", "-f", "-qq", "-z", "-o", trace, "-e",
                                     "trace=" + calls] + preload + [CGR], cwd=RUN,
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                    env={"ASAN_OPTIONS": asan + ":verify_asan_link_order=0"})
                proc.stdin.write(SAMPLE.encode() + b"\n")
                proc.stdin.flush()
                waitforscreen(self.x, proc, expectedscreen(SAMPLE))
                proc.stdin.write(b"x")
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=WAIT), ord("x"))
                writes = []
                opengl = False
                with open(trace) as f:
                    for line in f:
                        opened = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)',
                                           line)
                        if opened:
                            path, flags = opened.groups()
                            opengl = opengl or bool(xwindow.OPENGL.search(path))
                            if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags) and \
                                    not path.startswith("/dev/"):
                                writes.append(line.strip())
                        elif re.search(r"\b(creat|mkdir|mkdirat|rename|renameat2?|unlink|"
                                       r"unlinkat|link|linkat|symlink|symlinkat|truncate)\(",
                                       line):
                            writes.append(line.strip())
                self.assertEqual(writes, [])
                # The renderer's run did go through OpenGL.
                self.assertEqual(opengl, bool(preload))

    def test_whole_run_draws_the_expected_screen_and_ends_with_the_key(self):
        expected = expectedscreen(SAMPLE)
        for key, status in (("x", 120), ("Return", 13), ("F1", 0), (b"A", 65)):
            with self.subTest(key=key):
                self.assertEqual(pipedrun(self.x, SAMPLE, expected, key)[:2], (status, PROMPT))

    def test_a_run_with_arguments_is_a_run_without(self):
        status, out, err = pipedrun(self.x, SAMPLE, expectedscreen(SAMPLE), b"q",
                                    args=["lambda.fa", "--help"])
        self.assertEqual((status, out, err.decode()), (ord("q"), PROMPT, ARGUMENTS))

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
        titlename = os.path.join(self.tmp, "\x1b]2;owned\x07.fa.gz")
        for what, data, screenof, filename, stderr in (
                ("gzip", whole, SAMPLE, "gzip.fa.gz", rb""),
                ("cut short", cut, cutname, "cut.fa.gz",
                 rb"cgr: [^\n]*cut\.fa\.gz: the compressed data ends inside a member at byte "
                 + str(len(cut)).encode() + rb" of the file, after [0-9]+ bytes of text\n"),
                # The name quoted, as in every line on standard error.
                ("cut short, a name that sets the title", cut, cutname, titlename,
                 rb"cgr: '[^\n\x1b\x07]*/'\$'\\033'']2;owned'\$'\\a''\.fa\.gz': the compressed "
                 rb"data ends inside a member at byte " + str(len(cut)).encode()
                 + rb" of the file, after [0-9]+ bytes of text\n")):
            with self.subTest(what):
                name = os.path.join(self.tmp, filename)
                with open(name, "wb") as f:
                    f.write(data)
                status, stdout, stderrtext = pipedrun(self.x, name, expectedscreen(screenof), b"q")
                self.assertEqual(status, ord("q"))
                # Standard output as for any file; the one line on standard
                # error.
                self.assertEqual(stdout, PROMPT)
                self.assertRegex(stderrtext, b"\\A" + stderr + b"\\Z")

    def test_out_of_file_descriptors_says_why(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers' own checks fail without descriptors of their own")
        # The fewest descriptors with which a run can start: below, no
        # display, or a file that cannot be opened; at it, the window and
        # the sequence file take the last ones, and what follows cannot be
        # opened: the compressed reader's descriptor of its own (gzip, xz,
        # bzip2), whose data then cannot be read, and the font files, whose
        # texts are drawn in the built-in font. Each says why.
        folder = runfolder(tempfile.mkdtemp(dir=self.tmp))
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        for name, compress in (("sample.fa.gz", gzip.compress), ("sample.fa.xz", lzma.compress),
                               ("sample.fa.bz2", bz2.compress)):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(compress(sample))
        plain = runfolder(tempfile.mkdtemp(dir=self.tmp))
        for name in ("LITT.CHR", "SANS.CHR", "SCRI.CHR"):
            os.remove(os.path.join(plain, name))
        fonts = "".join(f"cgr: {name} could not be read (Too many open files): its texts are "
                        "drawn in the built-in font\n" for name in ("SANS.CHR", "LITT.CHR",
                                                                     "SCRI.CHR"))
        for name, text, lines in (
                ("sample.fa", SAMPLE, fonts),
                *((name, "/dev/null",
                   f"cgr: {name}: the compressed data cannot be read at byte 0 of the file, "
                   "after 0 bytes of text: Too many open files\n" + fonts)
                  for name in ("sample.fa.gz", "sample.fa.xz", "sample.fa.bz2"))):
            indices = subprocess.run([EXPECTEDSCREEN, plain, text], check=True,
                                     capture_output=True, timeout=60).stdout
            builtin = xwindow.indicestorgb(indices, PALETTE)
            for limit in range(4, 32):
                status, shown, out, err = self.run_with_descriptors(folder, name, builtin, limit)
                with self.subTest(name=name, limit=limit):
                    if status == 255:
                        # Xlib may say first that it could not read its
                        # authority file.
                        self.assertRegex(err, r"(\A|\n)cgr: no display: [^\n]*\n\Z")
                    elif status == 0:
                        self.assertEqual(err, f"cgr: cannot open {name}: Too many open files\n")
                    else:
                        self.assertEqual((status, shown, out, err), (ord("q"), True, PROMPT, lines))
                if status not in (0, 255):
                    break
            else:
                self.fail("no limit let a run start")

    def run_with_descriptors(self, folder, name, screen, limit):
        """cgr in folder with at most limit descriptors, name typed, and q
        once it shows screen, or once it has not for a while: its status,
        whether it showed the screen, standard output and error."""
        def fewer():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        proc = self.x.start([CGR], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=fewer)
        proc.stdin.write(name.encode() + b"\n")
        proc.stdin.flush()
        deadline = time.monotonic() + WAIT
        status = proc.poll()
        shown = False
        while status is None:
            try:
                status = proc.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                shown = self.x.screenshot() == screen
                if shown or time.monotonic() > deadline:
                    proc.stdin.write(b"q")
                    proc.stdin.close()
                    status = proc.wait(timeout=WAIT)
        return status, shown, proc.stdout.read(), proc.stderr.read().decode()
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
        # Its standard error kept, to tell why should the prompt not come.
        errors = tempfile.TemporaryFile(dir=self.tmp)
        self.addCleanup(errors.close)
        proc = subprocess.Popen([CGR], cwd=RUN, env=x.env, stdin=self.slave,
                                stdout=self.slave, stderr=errors,
                                preexec_fn=preexec or controllingterminal)
        self.addCleanup(self.stop, proc)
        try:
            self.readuntil(PROMPT)
        except AssertionError as fault:
            errors.seek(0)
            raise AssertionError(f"{fault}; running: {proc.poll() is None}; "
                                 f"standard error: {errors.read()!r}") from None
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


ICONSIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "org.cgrproject.cgr.metainfo.xml"
# What an installed prefix holds, beside the icons.
INSTALLED = ("bin/cgr", "share/cgr/EGAVGA.BGI", "share/cgr/LITT.CHR", "share/cgr/SANS.CHR",
             "share/cgr/SCRI.CHR", "share/man/man1/cgr.1.gz", "share/applications/cgr.desktop",
             "share/metainfo/" + METAINFO, "share/doc/cgr/copyright",
             "share/doc/cgr/changelog.gz")


def readpng(path):
    """A PNG file's width, height, colour type and its rows' bytes (filter
    bytes included); fails on a broken signature, chunk or CRC, or image
    data that does not inflate to exactly the rows of its size."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"{path}: the {kind} chunk's CRC"
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", f"{path}: {chunks[0][0]}"
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    assert depth == 8 and colour in (2, 6), f"{path}: depth {depth}, colour type {colour}"
    rows = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    assert len(rows) == height * (1 + width * (3 if colour == 2 else 4)), path
    return width, height, colour, rows


def checkinstalled(case, prefix):
    """The files an install puts under prefix: every one there; the desktop
    entry and the AppStream metadata as their validators want them; the
    icon in every size; the manual page as man reads it."""
    for path in INSTALLED:
        case.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
    share = os.path.join(prefix, "share")
    entry = os.path.join(share, "applications", "cgr.desktop")
    with open(entry) as f:
        text = f.read()
    for line in ("Exec=cgr", "Icon=cgr", "Terminal=false"):
        case.assertIn("\n" + line + "\n", text)
    needs.program(case, "desktop-file-validate")
    done = subprocess.run(["desktop-file-validate", entry], capture_output=True, timeout=WAIT)
    case.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))
    needs.program(case, "appstreamcli")
    done = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                           os.path.join(share, "metainfo", METAINFO)],
                          capture_output=True, timeout=WAIT)
    report = (done.stdout + done.stderr).decode()
    case.assertEqual(done.returncode, 0, report)
    case.assertNotRegex(report, r"(?m)^[EW]: ", report)
    # The metadata names the desktop entry it goes with.
    with open(os.path.join(share, "metainfo", METAINFO)) as f:
        case.assertIn('<launchable type="desktop-id">cgr.desktop</launchable>', f.read())
    for size in ICONSIZES:
        with case.subTest(icon=size):
            width, height, _, rows = readpng(os.path.join(
                share, "icons", "hicolor", f"{size}x{size}", "apps", "cgr.png"))
            case.assertEqual((width, height), (size, size))
            # The picture, not a blank: shades of its points' density.
            case.assertGreater(len(set(rows)), 8)
    needs.program(case, "man")
    page = os.path.join(share, "man", "man1", "cgr.1.gz")
    done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, timeout=WAIT,
                          env=dict(os.environ, MANWIDTH="80"))
    case.assertEqual((done.returncode, done.stderr), (0, b""))
    shown = re.sub(".\b", "", done.stdout.decode())  # bold and underline by overstriking
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "DISPLAYS", "EXIT STATUS", "ENVIRONMENT",
                    "FILES", "EXAMPLES", "NOTES"):
        case.assertRegex(shown, r"(?m)^" + section + r"$")
    needs.program(case, "lexgrog")
    done = subprocess.run(["lexgrog", page], capture_output=True, timeout=WAIT)
    case.assertEqual(done.stdout.decode(), page + ': "cgr - draw the Chaos Game Representation '
                                                  'of a DNA sequence"\n')

MIB = 1 << 20
DONE = b" - done\x1b\\"  # the terminal display's closing title


def limited(mib, terminal=False):
    """For preexec_fn: at most mib MiB of address space, as ulimit -v sets
    it; with terminal, the terminal on standard input as the controlling
    terminal first."""

    def preexec():
        if terminal:
            controllingterminal()
        resource.setrlimit(resource.RLIMIT_AS, (mib * MIB, mib * MIB))

    return preexec


class MemoryLimits(unittest.TestCase):
    """cgr under a limit on its address space: a window wherever one can
    start; below, the terminal display where standard output is a terminal;
    below that the refusal with its reason, down to where the program cannot
    even be loaded. Never a crash, never another library's words and
    status. Each limit between is found here, by halving, not assumed: the
    libraries the host has decide them."""

    def setUp(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers reserve terabytes of address space at the start")
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        lam = os.path.join(RUN, "lambda.fa")
        self.genome = lam if os.path.exists(lam) else SAMPLE

    def answer(self, mib):
        """What cgr answers under mib MiB, with the genome's name and a key
        on standard input and standard output a pipe: "window", "refused"
        or "unloaded" (the system's loader could not map it), and standard
        error; anything else fails the test."""
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=limited(mib))
        out, err = proc.communicate(self.genome.encode() + b"\nq", timeout=WAIT)
        err = err.decode(errors="replace")
        if (proc.returncode, out, err) == (ord("q"), PROMPT, ""):
            return "window", err
        if proc.returncode == 255 and out == REFUSAL and re.fullmatch(
                r"cgr: no display: [^\n]+, and standard output is not a terminal "
                r"\(over SSH, ssh -t gives it one\)\n", err):
            return "refused", err
        if proc.returncode == 127 and out == b"" and "error while loading shared libraries" in err:
            return "unloaded", err
        self.fail(f"under {mib} MiB: status {proc.returncode}, {out!r}, {err!r}")

    def onaterminal(self, mib, desktop=True):
        """cgr on an 80 x 24 pseudo-terminal that answers none of its
        questions, under mib MiB (None: no limit), on the X server or with
        no desktop: its status, the half-block cells the terminal shows,
        all it was sent (line ends as "\\n") and standard error. The
        genome's name is typed at the prompt, a key once the picture is
        done."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(self.x.env) if desktop else withoutdisplay()
        for name in ("TMUX", "STY"):
            env.pop(name, None)
        env["TERM"] = "xterm"
        preexec = limited(mib, terminal=True) if mib else controllingterminal
        proc = subprocess.Popen([CGR], cwd=RUN, env=env, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, preexec_fn=preexec)
        os.close(slave)
        self.addCleanup(OnATerminal.stop, proc)
        seen = b""
        typed = []
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.05)[0]:
                try:
                    seen += os.read(master, 65536)
                except OSError:  # the program has ended, and the terminal with it
                    break
            elif proc.poll() is not None:
                break
            if not typed and PROMPT in seen.replace(b"\r\n", b"\n"):
                typed.append(os.write(master, self.genome.encode() + b"\r"))
            elif len(typed) == 1 and DONE in seen:
                typed.append(os.write(master, b"q"))
        status = proc.wait(timeout=WAIT)
        screen = terminalscreen.Screen()
        screen.feed(seen)
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        return status, screen.cells, seen.replace(b"\r\n", b"\n"), err

    def smallestwindow(self):
        """The smallest limit, in MiB, with a window: halved down from 200."""
        low, high = 1, 200
        while high - low > 1:
            middle = (low + high) // 2
            if self.answer(middle)[0] == "window":
                high = middle
            else:
                low = middle
        return high

    def test_a_window_under_200_400_and_600_mib(self):
        # Under these, OpenGL's start crashed the program, or ended it with
        # an X error, before the prompt.
        for mib in (200, 400, 600):
            with self.subTest(mib=mib):
                self.assertEqual(pipedrun(self.x, self.genome, expectedscreen(self.genome), b"q",
                                          preexec=limited(mib)),
                                 (ord("q"), PROMPT, b""))

    def test_no_renderer_where_memory_ran_out_for_the_surface(self):
        # A surface that SDL could not make for want of memory, under a limit
        # where OpenGL's renderer, tried next, would crash or end the program
        # with an X error: the refusal instead.
        env = dict(withoutsurface(), CGR_NOSURFACE_MEMORY="1")
        proc = self.x.start([CGR], cwd=RUN, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=limited(600))
        out, err = proc.communicate(self.genome.encode() + b"\nq", timeout=WAIT)
        self.assertEqual((proc.returncode, out), (255, REFUSAL))
        self.assertEqual(err.decode(), "cgr: no display: no window surface (Out of memory), and "
                                       "standard output is not a terminal (over SSH, ssh -t "
                                       "gives it one)\n")

    def test_each_answer_from_its_smallest_limit_on(self):
        window = self.smallestwindow()
        # At the smallest limit the whole picture; a MiB below it, no window
        # for want of memory, said so.
        self.assertEqual(pipedrun(self.x, self.genome, expectedscreen(self.genome), b"q",
                                  preexec=limited(window)),
                         (ord("q"), PROMPT, b""))
        answer, err = self.answer(window - 1)
        self.assertEqual(answer, "refused")
        self.assertRegex(err.lower(), r"\(out of memory\)")
        # Every limit below is refused alike, down to where the program
        # cannot be loaded at all.
        refused = window - 1
        below = self.answer(refused - 1)[0]
        while below == "refused" and refused > 2:
            refused -= 1
            below = self.answer(refused - 1)[0]
        self.assertEqual(below, "unloaded")
        # On a terminal, the terminal display takes over where the window
        # cannot start (it needs no more memory than the window), showing
        # what it shows with no desktop at all; below the smallest limit it
        # starts at, the refusal says why neither started.
        status, picture, _, err = self.onaterminal(None, desktop=False)
        self.assertEqual((status, err), (ord("q"), ""))
        self.assertTrue(picture, "no half-block picture")
        answers = {}
        for mib in range(window - 1, refused - 1, -1):
            status, cells, seen, err = self.onaterminal(mib)
            with self.subTest(mib=mib):
                if status == ord("q"):
                    self.assertEqual((cells, err), (picture, ""))
                    answers[mib] = "terminal"
                else:
                    self.assertEqual(status, 255)
                    self.assertIn(REFUSAL, seen)
                    self.assertNotIn(PROMPT, seen)
                    self.assertRegex(err, r"\Acgr: no display: [^\n]+, and [^\n]+\n\Z")
                    self.assertNotIn("standard output is not a terminal", err)
                    answers[mib] = "refused"
        terminal = min((mib for mib, a in answers.items() if a == "terminal"), default=None)
        self.assertEqual(answers.get(window - 1), "terminal")
        # The refusal only below the terminal display's smallest limit.
        self.assertEqual([mib for mib, a in answers.items() if a == "refused"],
                         list(range(terminal - 1, refused - 1, -1)))
        print(f"\nat {refused - 1} MiB cgr cannot be loaded; from {refused} MiB the refusal, "
              f"from {terminal} MiB the terminal display, from {window} MiB the window",
              file=sys.stderr)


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

    def test_installs_the_program_its_files_and_its_desktop_entry(self):
        checkinstalled(self, self.prefix)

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


class Package(unittest.TestCase):
    """The Debian package, as a user gets it: made by cpack, accepted by
    lintian, installed with apt, run from an empty folder, removed. It
    installs into /usr: as root only, and one run on this machine at a
    time."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root")
        for name in ("lintian", "apt-get", "dpkg-shlibdeps", "strace"):
            needs.program(self, name)
        self.cpack = os.environ.get("CGR_CPACK", "cpack")
        needs.program(self, self.cpack)
        # Whatever else runs these tests on this machine waits for the end.
        lock = open(os.path.join(tempfile.gettempdir(), "cgr-package-test.lock"), "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "cgr"],
                                   capture_output=True, timeout=WAIT).stdout
        if b"installed" in installed.split():
            self.skipTest("a cgr package is installed here already: it is left as it is")
        self.tmp = tempfile.mkdtemp(prefix="cgr-package-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def apt(self, *args):
        return subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *args],
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                              capture_output=True, timeout=600)

    def test_made_checked_installed_run_and_removed(self):
        done = subprocess.run([self.cpack, "-G", "DEB", "-B", self.tmp, "--config",
                               os.path.join(RUN, "CPackConfig.cmake")],
                              capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        debs = [n for n in os.listdir(self.tmp) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(self.tmp, debs[0])

        # Not one error or warning, pedantic checks included.
        done = subprocess.run(["lintian", "--pedantic", "--info", deb], capture_output=True,
                              timeout=600)
        tags = done.stdout.decode()
        self.assertEqual(done.returncode, 0, tags)
        self.assertNotRegex(tags, r"(?m)^[EW]: ", tags)

        done = self.apt("install", "--no-install-recommends", deb)
        self.addCleanup(self.apt, "purge", "cgr")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        checkinstalled(self, "/usr")
        self.assertEqual(subprocess.run(["man", "-w", "cgr"], capture_output=True,
                                        timeout=WAIT).stdout, b"/usr/share/man/man1/cgr.1.gz\n")

        # From an empty folder, as a user would start it: the driver and
        # font files come from /usr/share/cgr, the genome too.
        empty = os.path.join(self.tmp, "empty")
        os.mkdir(empty)
        lam = "/usr/share/cgr/lambda.fa"
        self.assertTrue(os.path.isfile(lam), "the package holds no lambda.fa: run ./setup")
        trace = os.path.join(self.tmp, "trace")
        with xwindow.XServer(timeout=WAIT) as x:
            proc = x.start(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat",
                            "/usr/bin/cgr"], cwd=empty, stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                proc.stdin.write(lam.encode() + b"\n")
                proc.stdin.flush()
                # (The window is the traced child's, not strace's own.)
                waitforscreen(x, proc, expectedscreen(lam))
                proc.stdin.write(b"q")
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=WAIT), ord("q"))
                self.assertEqual(proc.stdout.read(), PROMPT)
                self.assertEqual(proc.stderr.read(), b"")
            finally:
                OnATerminal.stop(proc)
        # Each file opened where the program's own folder says, after the
        # current folder had none.
        with open(trace) as f:
            opens = re.findall(r'openat\(AT_FDCWD, "([^"]*)", [^)]*\) = (-?[0-9]+)', f.read())
        found = {os.path.normpath(path) for path, fd in opens if int(fd) >= 0}
        for name in ("EGAVGA.BGI", "LITT.CHR", "SANS.CHR", "SCRI.CHR"):
            self.assertIn(os.path.join("/usr/share/cgr", name), found, name)
            self.assertIn((name, "-1"), opens, name)

        done = self.apt("purge", "cgr")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for path in ("/usr/bin/cgr", "/usr/share/cgr", "/usr/share/doc/cgr",
                     "/usr/share/applications/cgr.desktop", "/usr/share/metainfo/" + METAINFO,
                     "/usr/share/icons/hicolor/16x16/apps/cgr.png"):
            self.assertFalse(os.path.exists(path), path)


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
