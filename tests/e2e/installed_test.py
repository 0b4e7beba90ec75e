"""The whole program installed: to a prefix of its own by cmake --install,
and as the Debian package, made, checked, installed into /usr, run and
removed (as root only).

usage: installed_test.py RUNFOLDER EXPECTEDSCREEN DATAFOLDER [unittest arguments]
"""

import fcntl
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from programtest import (PROMPT, REFUSAL, RUN, SAMPLE, WAIT, expectedscreen, main, pipedrun,
                         stop, waitforscreen)
import needs
import xwindow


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
                stop(proc)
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


if __name__ == "__main__":
    main()
