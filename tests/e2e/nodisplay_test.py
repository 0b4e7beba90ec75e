"""The whole program where no display starts: with no desktop and standard
output no terminal, and on a desktop without a usable driver file or a
window that can draw. Each refuses before the prompt with status 255 and
says why.

usage: nodisplay_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import subprocess
import tempfile
import unittest

from programtest import (ARGUMENTS, CGR, REFUSAL, RUN, WAIT, XvfbCase, main, runfolder,
                         withoutdisplay)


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


class RefusedOnXvfb(XvfbCase):
    """On a desktop, what keeps the display from starting."""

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


if __name__ == "__main__":
    main()
