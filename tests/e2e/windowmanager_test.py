"""The whole program's window as a desktop user has it: under a window
manager (openbox), its name typed or pasted into the window, the key, the
window closed, full screen, a window manager that is slow or starts late,
and what the window says where the name typed cannot be opened.

usage: windowmanager_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]

SELECTIONOWNER in the environment names tests/window/selectionowner, which
holds the clipboard and the primary selection for the pastes.
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import needs  # noqa: E402
import xproxy  # noqa: E402
import xwindow  # noqa: E402
from programtest import (CGR, PROMPT, RUN, SAMPLE, WAIT, controllingterminal,  # noqa: E402
                         dialoguescreen, expectedscreen, main, stop, waitforscreen)

# The hint below the reason for a name typed into the window that cannot
# be opened.
PRESSAKEY = "Press a key to end, and start cgr again to type another name."
# How many times each way to the end goes round: about one run in twenty
# ended in a crash this way, on a machine under load.
ROUNDS = 6
# How late the program's second connection to X reaches the server in the
# rounds that make it late: SDL's wake-ups go that way, and one sent as the
# program ends then comes after the window is gone.
LATE = 0.3


def runfolder(folder):
    """A folder to run in: the driver and font files, and the sample."""
    for name in ("EGAVGA.BGI", "LITT.CHR", "SANS.CHR", "SCRI.CHR"):
        shutil.copy(os.path.join(RUN, name), folder)
    shutil.copy(SAMPLE, folder)
    return folder


class WindowManagerCase(unittest.TestCase):
    def setUp(self):
        needs.program(self, "openbox")
        self.tmp = tempfile.mkdtemp(prefix="cgr-wm-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.folder = runfolder(tempfile.mkdtemp(dir=self.tmp))

    def server(self):
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        return x

    def startinwindow(self, x, env=None):
        """cgr as from a desktop's menu, nothing on standard input; its
        window, once shown, and with the keyboard."""
        proc = x.start([CGR], cwd=self.folder, env=env or {}, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(stop, proc)
        wid = x.waitwindow(proc)
        x.xdotool("windowactivate", "--sync", str(wid))
        return proc, wid

    def assertended(self, proc, status, stderr=b""):
        self.assertEqual(proc.wait(timeout=WAIT), status)
        self.assertEqual(proc.stdout.read(), PROMPT)
        self.assertEqual(proc.stderr.read(), stderr)

    def onterminal(self, x):
        """cgr on a pseudo-terminal, as from a shell on the desktop: the
        process and the terminal's master end."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        errors = tempfile.TemporaryFile(dir=self.tmp)
        self.addCleanup(errors.close)
        proc = subprocess.Popen([CGR], cwd=self.folder, env=x.env, stdin=slave, stdout=slave,
                                stderr=errors, preexec_fn=controllingterminal)
        self.addCleanup(stop, proc)
        self.errors = errors
        return proc, master

    def readuntil(self, master, proc, text):
        seen = b""
        deadline = time.monotonic() + WAIT
        while text not in seen.replace(b"\r\n", b"\n"):
            if time.monotonic() > deadline:
                self.errors.seek(0)
                raise AssertionError(f"no {text!r} on the terminal, only {seen!r}; running: "
                                     f"{proc.poll() is None}; standard error: "
                                     f"{self.errors.read()!r}")
            if select.select([master], [], [], 0.1)[0]:
                seen += os.read(master, 4096)
        return seen


class UnderAWindowManager(WindowManagerCase):
    def test_every_way_to_the_end_ends_as_it_should_every_time(self):
        # The name typed into the window, the whole picture looked at, then
        # the key, the window closed, or full screen left and taken again
        # and the key: round after round, some with the program's second
        # connection to X late.
        x = self.server()
        ends = (("the key", ("q",), ord("q")),
                ("the window closed", None, 0),
                ("full screen and back", ("alt+Return", "alt+Return", "Escape"), 27))
        for what, keys, status in ends:
            for round in range(ROUNDS):
                late = round % 2 == 1
                with self.subTest(what, round=round, late=late):
                    env = {}
                    if late:
                        slow = xproxy.SlowDisplay(x, {1: LATE})
                        self.addCleanup(slow.close)
                        env = slow.env
                    proc, wid = self.startinwindow(x, env)
                    x.xdotool("type", "--delay", "20", "sample.fa")
                    x.key("Return")
                    waitforscreen(x, proc, expectedscreen(SAMPLE))
                    if keys is None:
                        self.assertEqual(x.closewindow(wid, proc), status)
                    else:
                        for key in keys[:-1]:
                            x.key(key)
                            time.sleep(0.3)
                        if len(keys) > 1:
                            waitforscreen(x, proc, expectedscreen(SAMPLE))
                        x.key(keys[-1])
                    self.assertended(proc, status)

    def test_the_prompt_does_not_wait_for_a_window_manager_that_does_not_answer(self):
        # A busy window manager (here a stopped one) shows the window late:
        # the prompt comes at once all the same, and the run goes on from the
        # terminal; the window shows the picture once the manager answers.
        x = self.server()
        x.windowmanager.send_signal(signal.SIGSTOP)
        self.addCleanup(x.windowmanager.send_signal, signal.SIGCONT)
        proc, master = self.onterminal(x)
        self.readuntil(master, proc, PROMPT)
        os.write(master, b"sample.fa\r")
        self.readuntil(master, proc, b"sample.fa\n")
        time.sleep(0.5)
        self.assertIsNone(proc.poll())
        x.windowmanager.send_signal(signal.SIGCONT)
        x.waitwindow(proc)
        waitforscreen(x, proc, expectedscreen(SAMPLE))
        os.write(master, b"k")
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))

    def test_a_window_manager_gone_with_the_window_and_a_new_one_show_it(self):
        # The window manager takes the request to show the window and ends
        # before it does (one still starting drops it so too): the window
        # is asked for again, and the next window manager shows it.
        x = self.server()
        x.windowmanager.send_signal(signal.SIGSTOP)
        proc, master = self.onterminal(x)
        self.readuntil(master, proc, PROMPT)
        x.windowmanager.kill()
        x.startwindowmanager()
        wid = x.waitwindow(proc)
        x.xdotool("windowactivate", "--sync", str(wid))
        x.xdotool("type", "--delay", "20", "sample.fa")
        x.key("Return")
        waitforscreen(x, proc, expectedscreen(SAMPLE))
        x.key("k")
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))


class PastedNames(WindowManagerCase):
    def setUp(self):
        super().setUp()
        self.owner = os.environ.get("SELECTIONOWNER")
        if not self.owner:
            self.skipTest("SELECTIONOWNER is not set")

    def holdselections(self, x, clipboard, primary):
        """The clipboard and the primary selection held with these texts, as
        by a program that copied them."""
        owner = x.start([self.owner, clipboard, primary], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(stop, owner)
        if owner.stdout.readline() != b"ready\n":
            owner.stdin.close()
            self.fail("the selection owner did not start: " + owner.stderr.read().decode())
        return owner

    def test_the_clipboard_and_the_selection_paste_their_first_line_as_typed(self):
        x = self.server()
        self.holdselections(x, "sample.fa\nnosuch.fa\n", "sam\nple")
        for how, paste in (("Ctrl+V", ("key", "ctrl+v")),
                           ("Shift+Insert", ("key", "shift+Insert")),
                           ("a middle click", ("click", "2"))):
            with self.subTest(how):
                proc, wid = self.startinwindow(x)
                # Pasted text is edited as typed text: typed over, erased.
                x.xdotool("type", "--delay", "20", "zz")
                x.key("BackSpace", "BackSpace")
                if paste[0] == "click":
                    x.xdotool("mousemove", "--window", str(wid), "320", "240")
                    x.xdotool("click", "2")
                    x.xdotool("type", "--delay", "20", "ple.fx")
                    x.key("BackSpace")
                    x.xdotool("type", "--delay", "20", "a")
                    reply = "sample.fa"
                else:
                    x.key(paste[1])
                    reply = "sample.fa"
                screen, cursor = dialoguescreen(reply)
                waitforscreen(x, proc, screen, cell=cursor)
                # The line end ended the paste: the line is still open.
                self.assertIsNone(proc.poll())
                x.key("Return")
                waitforscreen(x, proc, expectedscreen(SAMPLE))
                x.key("k")
                self.assertended(proc, ord("k"))


class FailedOpenHint(WindowManagerCase):
    def failedopen(self, x, program, name, *lines, env=None, pngpath=None):
        proc = x.start([program], cwd=self.folder, env=env or {}, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(stop, proc)
        wid = x.waitwindow(proc)
        x.xdotool("windowactivate", "--sync", str(wid))
        if name:
            x.xdotool("type", "--delay", "20", name)
        x.key("Return")
        screen, _ = dialoguescreen(name, *lines)
        waitforscreen(x, proc, screen, pngpath=pngpath)
        time.sleep(0.3)
        self.assertIsNone(proc.poll(), "the window did not stay")
        return proc, wid

    def test_the_reason_is_followed_by_what_to_do(self):
        # From the build folder: the reason, then the key to press, until a
        # key or the window's closing; the status is 0 either way. On
        # standard error the reason alone. One reason takes two rows of the
        # console's 80 columns.
        x = self.server()
        os.mkdir(os.path.join(self.folder, "afolder"))
        cases = (("nosuch.fa", "cannot open nosuch.fa: No such file or directory", "key"),
                 ("afolder", "cannot open afolder: Is a directory", "closed"),
                 ("~/lambda.fa", "cannot open ~/lambda.fa: No such file or directory (~ is not "
                                 "expanded: type the full path, /home/ana/lambda.fa)", "key"),
                 ("", "no file name was typed", "closed"))
        self.assertGreater(len("cgr: " + cases[2][1]), 80)
        for name, why, end in cases:
            with self.subTest(name=name, end=end):
                why = "cgr: " + why
                png = os.path.join(RUN, "screen-failed-open.png") if name == "nosuch.fa" else None
                proc, wid = self.failedopen(x, CGR, name, why, "", PRESSAKEY,
                                            env={"HOME": "/home/ana"}, pngpath=png)
                if end == "key":
                    x.key("x")
                    self.assertended(proc, 0, (why + "\n").encode())
                else:
                    self.assertEqual(x.closewindow(wid, proc), 0)
                    self.assertEqual(proc.stdout.read(), PROMPT)
                    self.assertEqual(proc.stderr.read(), (why + "\n").encode())

    def test_an_installed_program_tells_where_its_sample_genomes_are(self):
        # Installed, its data folder share/cgr beside bin/cgr: the sample
        # genomes there, by the full paths to type.
        x = self.server()
        prefix = os.path.join(self.tmp, "prefix")
        share = os.path.join(prefix, "share", "cgr")
        os.makedirs(share)
        os.makedirs(os.path.join(prefix, "bin"))
        program = os.path.join(prefix, "bin", "cgr")
        shutil.copy(CGR, program)
        for name in ("EGAVGA.BGI", "LITT.CHR", "SANS.CHR", "SCRI.CHR"):
            shutil.copy(os.path.join(RUN, name), share)
        self.folder = tempfile.mkdtemp(dir=self.tmp)  # empty: the files come from share/cgr
        why = "cgr: cannot open nosuch.fa: No such file or directory"
        samples = ("lambda.fa", "ecoli.fa.gz")
        for present in ((), samples[:1], samples):
            with self.subTest(present=present):
                for name in samples:
                    path = os.path.join(share, name)
                    if name in present:
                        shutil.copy(SAMPLE, path)
                    elif os.path.exists(path):
                        os.remove(path)
                lines = [why, "", PRESSAKEY]
                lead = "A sample genome to try: " if len(present) == 1 else \
                    "Sample genomes to try: "
                for i, name in enumerate(present):
                    lines.append((lead if i == 0 else " " * len(lead)) +
                                 os.path.join(share, name))
                proc, wid = self.failedopen(x, program, "nosuch.fa", *lines)
                self.assertEqual(x.closewindow(wid, proc), 0)
                self.assertEqual(proc.stderr.read(), (why + "\n").encode())


if __name__ == "__main__":
    main()
