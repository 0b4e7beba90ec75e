"""The whole program with standard input and output on a pseudo-terminal, as
from a shell, and its window under Xvfb: keys typed on the terminal, Ctrl-C
and Ctrl-Z, the display taken away, and every signal that ends a program;
each leaves the terminal's modes as they were.

usage: onaterminal_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import pty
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

from programtest import (CGR, PROMPT, RUN, SAMPLE, WAIT, controllingterminal, expectedscreen,
                         main, stop, waitforscreen)
import jobshell
import xwindow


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
        self.addCleanup(stop, proc)
        try:
            self.readuntil(PROMPT)
        except AssertionError as fault:
            errors.seek(0)
            raise AssertionError(f"{fault}; running: {proc.poll() is None}; "
                                 f"standard error: {errors.read()!r}") from None
        return proc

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
        self.addCleanup(stop, shell)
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
                    self.addCleanup(stop, proc)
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
    main()
