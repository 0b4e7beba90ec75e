"""The real cgr drawing on a pretend terminal (pretendterminal.py), and
every way out of it: the terminal's modes as they were, the screen outside
any escape sequence, the cursor below the picture, the terminal's own title
given back.

usage: terminalexits_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import pty
import signal
import sys
import tempfile
import termios
import time

from pretendterminal import KITTY, SILENT, PretendTerminal, TerminalCase, sequencefile
from programtest import CGR, PALETTE, PROMPT, WAIT, expectedindices, main
import jobshell
import xwindow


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
    main()
