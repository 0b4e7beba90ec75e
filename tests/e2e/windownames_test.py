"""The whole program's answer to the name of a file it cannot open, in its
window under Xvfb: typed on standard input, or typed into the window, as
from a desktop's menu, where the answer is shown below the name.

usage: windownames_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

from programtest import (CGR, PROMPT, SAMPLE, WAIT, XvfbCase, dialoguescreen, expectedscreen,
                         main, runfolder, stop, waitforscreen)
import xwindow


class NamesOnXvfb(XvfbCase):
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
        self.addCleanup(stop, proc)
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
                self.addCleanup(stop, proc)
                wid = x.waitwindow(proc)
                x.xdotool("windowactivate", "--sync", str(wid))
                if name:
                    x.xdotool("type", "--delay", "30", name)
                x.key("Return")
                screen, _ = dialoguescreen(name, "cgr: " + why, "",
                                           "Press a key to end, and start cgr again to type "
                                           "another name.")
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


if __name__ == "__main__":
    main()
