"""The whole program under a limit on its address space (ulimit -v): in its
window under Xvfb, with standard output a pipe or a pseudo-terminal, and on
a pseudo-terminal with no desktop.

usage: memorylimits_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import fcntl
import os
import pty
import random
import re
import resource
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from programtest import (CGR, PROMPT, REFUSAL, RUN, SAMPLE, WAIT, controllingterminal,
                         expectedscreen, main, pipedrun, stop, withoutdisplay, withoutsurface)
import needs
import terminalscreen
import xwindow


MIB = 1 << 20
DONE = b" - done\x1b\\"  # the terminal display's closing title


def limited(mib, terminal=False, onecore=False):
    """For preexec_fn: at most mib MiB of address space, as ulimit -v sets
    it; with terminal, the terminal on standard input as the controlling
    terminal first; with onecore, on one core alone (the plot then starts
    no threads, and liblzma one)."""

    def preexec():
        if terminal:
            controllingterminal()
        if onecore:
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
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
        self.tmp = tempfile.mkdtemp(prefix="cgr-memory-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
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
        self.addCleanup(stop, proc)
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

    def compressed(self, name, text, command):
        """text through command (xz or zstd) into a file of the test's own."""
        program = shutil.which(command[0])
        if program is None:
            if os.environ.get("CI"):
                self.fail(f"no {command[0]} here (./setup installs it)")
            self.skipTest(f"no {command[0]} here (./setup installs it)")
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            subprocess.run([program, *command[1:]], input=text, stdout=f, check=True,
                           timeout=WAIT)
        return path

    def test_compressed_files_in_little_memory(self):
        # 64 MiB of text in blocks of 2 MiB, as xz -T writes them (a random
        # 2 KiB repeated: a few KiB of xz), whose blocks liblzma's threads
        # would take, and a zstd frame of 8 MiB. liblzma's threads take what
        # they are let (a quarter of the limit); where memory runs out for
        # them all the same, the stream is decoded again on fewer, then on
        # one: the whole picture. zstd's text, whole or up to where memory
        # ran out for it, said in one line; never an abort.
        random.seed(61)
        unit = bytes(random.choices(b"ACGT", k=2048))
        blocks = self.compressed("blocks.fa.xz", b">blocks\n" + unit * (32 << 10),
                                 ["xz", "-T2", "-1", "--block-size=2MiB", "-c"])
        genome = b">frame\n" + bytes(random.choices(b"ACGT\n", k=8 << 20))
        frame = self.compressed("frame.fa.zst", genome, ["zstd", "-q", "-c"])
        outofmemory = (r"cgr: [^\n]+: the compressed data cannot be decoded in the memory there "
                       r"is at byte [0-9]+ of the file, after [0-9]+ bytes of text\n")
        # On one core (the plot's threads under a limit are the plot's own
        # tests'), in the MiBs above the smallest limit with a window, from
        # where the reader's own thread has room to start, and above.
        window = self.smallestwindow()
        for mib in [*range(window + 12, window + 42, 2), 64, 128, 256]:
            for path, said in ((blocks, r"\A\Z"), (frame, r"\A(" + outofmemory + r")?\Z")):
                proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=limited(mib, onecore=True))
                out, err = proc.communicate(path.encode() + b"\nq", timeout=WAIT)
                with self.subTest(mib=mib, file=os.path.basename(path)):
                    self.assertEqual((proc.returncode, out), (ord("q"), PROMPT), err)
                    self.assertRegex(err.decode(errors="replace"), said)

    def limitedgenome(self, name, mib, expected):
        """cgr on the window under mib MiB with the genome's name on
        standard input and q once the run waits for its key: "whole" where
        the window showed the whole picture and nothing was said, else the
        one line on standard error, which says that memory ran out (the key
        the status) or why no display started (255); anything else, a
        signal above all, fails the test."""
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=err, preexec_fn=limited(mib))
        self.addCleanup(stop, proc)
        proc.stdin.write(name.encode() + b"\n")
        proc.stdin.flush()
        whole = False
        deadline = time.monotonic() + WAIT
        while proc.poll() is None and time.monotonic() < deadline:
            if self.x.screenshot() == expected:
                whole = True
                break
            if os.fstat(err.fileno()).st_size > 0:
                break
            time.sleep(0.1)
        try:
            proc.stdin.write(b"q")
            proc.stdin.close()
        except BrokenPipeError:
            pass  # it has ended without waiting for a key: no display
        status = proc.wait(timeout=WAIT)
        out = proc.stdout.read()
        err.seek(0)
        said = err.read().decode(errors="replace")
        where = f"{os.path.basename(name)} under {mib} MiB"
        self.assertGreaterEqual(status, 0, f"{where}: killed by signal {-status}: {said!r}")
        if whole:
            self.assertEqual((status, out, said), (ord("q"), PROMPT, ""), where)
            return "whole"
        self.assertRegex(said, r"\Acgr: [^\n]+\n\Z", where)
        if status == 255:
            self.assertEqual(out, REFUSAL, where)
            self.assertRegex(said, r"\Acgr: no display: .*\([Oo]ut of memory\)", where)
        else:
            self.assertEqual((status, out), (ord("q"), PROMPT), where)
            self.assertRegex(said, "\\Acgr: " + re.escape(name) + ": (memory ran out while "
                             "reading it: the picture holds the text before|the compressed data "
                             "cannot be decoded in the memory there is at byte [0-9]+ of the "
                             "file, after [0-9]+ bytes of text)\n", where)
        return said.strip()

    def test_the_genome_and_its_gzip_and_bzip2_whole_or_memory_said_to_run_out(self):
        # Under these limits a thread that could not start (its 8 MiB stack,
        # its 64 MiB heap beside) ended the program with the C++ runtime's
        # words and SIGABRT, bzip2 under a GiB too: now fewer threads, on
        # smaller stacks with one heap, or one line that memory ran out, the
        # picture up to there and the key. At the largest limit of each the
        # whole picture.
        genome = os.path.join(RUN, "ecoli.fa")
        if not os.path.exists(genome):
            if os.environ.get("CI"):
                self.fail("no ecoli.fa in the run folder (./setup puts it there)")
            self.skipTest("no ecoli.fa in the run folder (./setup puts it there)")
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        files = [(genome, (64, 96, 128, 192, 256, 384))]
        for tool, suffix, limits in (("gzip", "gz", (28, 32, 48, 64, 96, 128, 192, 256)),
                                     ("bzip2", "bz2", (28, 32, 48, 64, 96, 128, 192, 256, 1024))):
            needs.program(self, tool)
            name = os.path.join(tmp, "ecoli.fa." + suffix)
            with open(genome, "rb") as f, open(name, "wb") as out:
                subprocess.run([tool, "-c"], stdin=f, stdout=out, check=True, timeout=60)
            files.append((name, limits))
        expected = expectedscreen(genome)
        answers = []
        for name, limits in files:
            for mib in limits:
                with self.subTest(file=os.path.basename(name), mib=mib):
                    answer = self.limitedgenome(name, mib, expected)
                    answers.append(f"{os.path.basename(name)} {mib} MiB: {answer}")
                    if mib == limits[-1]:
                        self.assertEqual(answer, "whole")
        print("\n" + "\n".join(answers), file=sys.stderr)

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


if __name__ == "__main__":
    main()
