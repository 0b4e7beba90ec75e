"""The whole program from outside: the real cgr, its real window under Xvfb,
standard input from a pipe or a pseudo-terminal, exit statuses and output.

usage: cgr_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import fcntl
import gzip
import os
import pty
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


def waitforscreen(x, proc, expected, pngpath=None):
    """Polls screenshots until the screen is the expected one."""
    deadline = time.monotonic() + WAIT
    while True:
        shot = x.screenshot()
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


def runfolder(tmp, driver=True, driverbytes=None):
    """A run folder of our own: the fonts, the driver file when asked for."""
    for name in ("LITT.CHR", "SANS.CHR", "SCRI.CHR"):
        shutil.copy(os.path.join(RUN, name), tmp)
    if driverbytes is not None:
        with open(os.path.join(tmp, "EGAVGA.BGI"), "wb") as f:
            f.write(driverbytes)
    elif driver:
        shutil.copy(os.path.join(RUN, "EGAVGA.BGI"), tmp)
    shutil.copy(SAMPLE, tmp)
    return tmp


class NoDisplay(unittest.TestCase):
    def test_refuses_before_the_prompt_without_a_display(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER")}
        done = subprocess.run([CGR], cwd=RUN, env=env, input=b"sample.fa\n",
                              capture_output=True, timeout=WAIT)
        self.assertEqual(done.stdout, REFUSAL)
        self.assertEqual(done.returncode, 255)


class OnXvfb(unittest.TestCase):
    def setUp(self):
        self.x = xwindow.XServer(timeout=WAIT)
        self.addCleanup(self.x.close)
        self.tmp = tempfile.mkdtemp(prefix="cgr-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_cgr(self, stdin, cwd=RUN):
        proc = self.x.start([CGR], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        out, _ = proc.communicate(stdin, timeout=WAIT)
        return proc.returncode, out

    def test_no_usable_driver_file_refuses_before_the_prompt(self):
        with open(os.path.join(RUN, "EGAVGA.BGI"), "rb") as f:
            shipped = f.read()
        for what, folder in (
                ("missing", runfolder(tempfile.mkdtemp(dir=self.tmp), driver=False)),
                ("damaged", runfolder(tempfile.mkdtemp(dir=self.tmp),
                                      driverbytes=shipped.replace(b"16\n", b"256\n"))),
                ("a directory", runfolder(tempfile.mkdtemp(dir=self.tmp), driver=False))):
            if what == "a directory":
                os.mkdir(os.path.join(folder, "EGAVGA.BGI"))
            with self.subTest(what):
                status, out = self.run_cgr(b"sample.fa\n", cwd=folder)
                self.assertEqual(out, REFUSAL)
                self.assertEqual(status, 255)

    def test_a_name_that_cannot_be_opened_ends_with_status_zero(self):
        os.mkdir(os.path.join(self.tmp, "adirectory"))
        for what, stdin in (("no such file", b"nosuch.fa\n"),
                            ("empty reply", b"\n"),
                            ("a directory", self.tmp.encode() + b"/adirectory\n"),
                            ("longer than a path", b"a" * 5000 + b"\n"),
                            ("input ends before a name", b""),
                            ("Ctrl-Z before a name", b"\x1asample.fa\n"),
                            ("a name cut by a zero byte", b"sample.fa\x00x\n")):
            with self.subTest(what):
                status, out = self.run_cgr(stdin, cwd=runfolder(tempfile.mkdtemp(dir=self.tmp)))
                self.assertEqual(out, PROMPT)
                self.assertEqual(status, 0)

    def test_whole_run_draws_the_expected_screen_and_ends_with_the_key(self):
        expected = expectedscreen(SAMPLE)
        for keyname, typed, status in (("x", None, 120), ("Return", None, 13), ("F1", None, 0),
                                       (None, b"A", 65)):
            with self.subTest(key=keyname or typed):
                proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE)
                proc.stdin.write(SAMPLE.encode() + b"\n")
                proc.stdin.flush()
                self.x.waitwindow(proc)
                waitforscreen(self.x, proc, expected)
                if typed:
                    proc.stdin.write(typed)
                    proc.stdin.flush()
                else:
                    self.x.key(keyname)
                self.assertEqual(proc.wait(timeout=WAIT), status)
                self.assertEqual(proc.stdout.read(), PROMPT)

    def test_lambda_genome_screen(self):
        lam = os.path.join(RUN, "lambda.fa")
        if not os.path.exists(lam):
            self.skipTest("lambda.fa not in the run folder (./setup puts it there)")
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        proc.stdin.write(b"lambda.fa\n")
        proc.stdin.flush()
        self.x.waitwindow(proc)
        waitforscreen(self.x, proc, expectedscreen(lam), os.path.join(RUN, "screen-lambda.png"))
        proc.stdin.write(b"q")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=WAIT), ord("q"))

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
                proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                proc.stdin.write(name.encode() + b"\n")
                proc.stdin.flush()
                self.x.waitwindow(proc)
                waitforscreen(self.x, proc, expectedscreen(screenof))
                proc.stdin.write(b"q")
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=WAIT), ord("q"))
                # Standard output as for any file; the one line on standard
                # error.
                self.assertEqual(proc.stdout.read(), PROMPT)
                self.assertRegex(proc.stderr.read(), b"\\A" + stderr + b"\\Z")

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
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        for what, name in (("a terabyte of no nucleotide", sparse),
                           ("a title line that never ends", "/dev/zero"),
                           ("a FIFO no one writes to", fifo)):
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

    def start(self, x=None):
        x = x or self.x

        proc = subprocess.Popen([CGR], cwd=RUN, env=x.env, stdin=self.slave,
                                stdout=self.slave, stderr=subprocess.DEVNULL,
                                preexec_fn=controllingterminal)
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
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "jobshell.py"), str(report_w), str(control_r), CGR],
            cwd=RUN, env=self.x.env, stdin=self.slave, stdout=self.slave,
            stderr=subprocess.DEVNULL, preexec_fn=controllingterminal,
            pass_fds=(report_w, control_r))
        os.close(report_w)
        os.close(control_r)
        self.addCleanup(self.stop, shell)
        self.readuntil(PROMPT)

        def report():
            line = b""
            deadline = time.monotonic() + WAIT
            while not line.endswith(b"\n"):
                self.assertLess(time.monotonic(), deadline, f"the shell said only {line!r}")
                if select.select([report_r], [], [], 0.1)[0]:
                    byte = os.read(report_r, 1)
                    self.assertTrue(byte, "the shell ended")
                    line += byte
            return line.decode()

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

    def test_failed_open_leaves_the_terminal_as_it_was(self):
        proc = self.start()
        self.typed(b"nosuch.fa\r")
        self.assertEqual(proc.wait(timeout=WAIT), 0)
        self.assertmoderestored()


class Signals(TerminalCase):
    """A signal whose default action ends a program ends cgr by that same
    signal, with the terminal as it was, while drawing and in the final wait
    (when even Ctrl-C is a key)."""

    SIGNALS = (signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN)

    def waitflag(self, flag, on):
        deadline = time.monotonic() + WAIT
        while bool(termios.tcgetattr(self.slave)[3] & flag) != on:
            self.assertLess(time.monotonic(), deadline, f"local mode {flag:#x} never {on}")
            time.sleep(0.05)

    def test_signals_end_cgr_by_themselves_and_restore_the_terminal(self):
        for sig in self.SIGNALS:
            for when in ("drawing", "final wait"):
                with self.subTest(signal=signal.Signals(sig).name, when=when):
                    proc = self.start()
                    fifo = os.path.join(self.tmp, f"{int(sig)}-{when.replace(' ', '')}.fa")
                    with self.drawing(proc, fifo) as writer:
                        if when == "final wait":
                            writer.write(b"GATTACA\n")
                            writer.close()
                            self.waitflag(termios.ISIG, False)
                        proc.send_signal(sig)
                        self.assertEqual(proc.wait(timeout=WAIT), -sig)
                    self.assertmoderestored()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
