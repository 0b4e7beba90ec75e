"""The whole program in its window under Xvfb, its standard input a pipe: the
screen it draws, on the window's own surface or through a renderer, the key
that ends it, the window's title, and that a run writes no file.

usage: onxvfb_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import re
import subprocess
import time

from programtest import (ARGUMENTS, CGR, PROMPT, RUN, SAMPLE, WAIT, XvfbCase, expectedscreen,
                         main, pipedrun, stop, waitforscreen, withoutsurface)
import xwindow


class OnXvfb(XvfbCase):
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

    def test_dev_null_is_an_empty_file(self):
        proc = self.x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(stop, proc)
        proc.stdin.write(b"/dev/null\n")
        proc.stdin.flush()
        waitforscreen(self.x, proc, expectedscreen("/dev/null"))
        proc.stdin.write(b"k")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=WAIT), ord("k"))

    def test_the_window_title_follows_the_run(self):
        x = xwindow.XServer(timeout=WAIT, windowmanager=True)
        self.addCleanup(x.close)
        fifo = os.path.join(self.tmp, "slow.fa")
        os.mkfifo(fifo)
        proc = x.start([CGR], cwd=RUN, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(stop, proc)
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
        self.addCleanup(stop, proc)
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


if __name__ == "__main__":
    main()
