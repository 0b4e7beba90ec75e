"""What the whole program reads, in its window under Xvfb: compressed files
whole and cut short, too few file descriptors for its files, and input that
would keep it busy for long without a point to plot, which closing the
window ends.

usage: windowfiles_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import bz2
import gzip
import lzma
import os
import resource
import shutil
import subprocess
import tempfile
import time

from programtest import (CGR, EXPECTEDSCREEN, PALETTE, PROMPT, REFUSAL, RUN, SAMPLE, WAIT,
                         XvfbCase, expectedscreen, main, pipedrun, runfolder, stop)
import xwindow


NOWINDOW = ("cgr: no display: no window (Too many open files), and standard output is not a "
            "terminal (over SSH, ssh -t gives it one)\n")


class FilesOnXvfb(XvfbCase):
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
            statuses = []
            for limit in range(4, 32):
                status, shown, out, err = self.run_with_descriptors(folder, name, builtin, limit)
                statuses.append(status)
                with self.subTest(name=name, limit=limit):
                    if status == 255:
                        # Too few for a window, counted before Xlib starts:
                        # no word of its own.
                        self.assertEqual((out, err), (REFUSAL, NOWINDOW))
                    elif status == 0:
                        self.assertEqual(err, f"cgr: cannot open {name}: Too many open files\n")
                    else:
                        self.assertEqual((status, shown, out, err), (ord("q"), True, PROMPT, lines))
                if status not in (0, 255):
                    break
            else:
                self.fail("no limit let a run start")
            # One free descriptor is too few for any window.
            self.assertEqual(statuses[0], 255, name)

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

        def zst(data):
            return subprocess.run([zstd, "-q", "-c"], input=data, stdout=subprocess.PIPE,
                                  check=True).stdout

        # A Ctrl-Z half-way ends the text; damage after it (in the last bytes:
        # xz's stream footer, zstd's checksum, bzip2's stream CRC) is still
        # found, as damage that decodes to a Ctrl-Z before its check is.
        ctrlz = text[:len(text) // 2] + b"\x1a" + text[len(text) // 2:]
        formats = (
            ("xz", lzma.compress(text), lzma.compress(ctrlz), "stream", 6),
            ("zst", zst(text), zst(ctrlz), "frame", 2),
            ("bz2", bz2.compress(text), bz2.compress(ctrlz), "stream", 2),
        )
        for suffix, whole, stopped, unit, fromend in formats:
            cut = whole[:len(whole) * 2 // 3]
            damaged = bytearray(stopped)
            damaged[-fromend] ^= 0x5a
            for what, data, stderr in (
                    ("whole", whole, rb""),
                    ("cut", cut,
                     rb"cgr: [^\n]*cut\.fa\." + suffix.encode() +
                     rb": the compressed data ends inside a " + unit.encode() + rb" at byte " +
                     str(len(cut)).encode() + rb" of the file, after [0-9]+ bytes of text\n"),
                    ("damaged after a Ctrl-Z", bytes(damaged),
                     rb"cgr: [^\n]*\.fa\." + suffix.encode() +
                     rb": the compressed data (is damaged|fails its check) at byte [0-9]+ of the "
                     rb"file, after " + str(len(ctrlz)).encode() + rb" bytes of text\n")):
                with self.subTest(format=suffix, what=what):
                    name = os.path.join(self.tmp, what.split()[0] + ".fa." + suffix)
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
                self.addCleanup(stop, proc)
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
            self.addCleanup(stop, proc)
            wid = x.waitwindow(proc)
            self.assertEqual(self.windowname(x, wid), "cgr")
            time.sleep(0.5)
            self.assertIsNone(proc.poll())
            self.assertEqual(x.closewindow(wid, proc), 0)


if __name__ == "__main__":
    main()
