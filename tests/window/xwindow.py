"""Runs programs on a private X server, looks at the screen and types keys.

Usage:

    with xwindow.XServer() as x:                # a fresh Xvfb, 640 x 480 x 24
        proc = x.start([program, arg], cwd=folder)
        x.waitwindow(proc)                      # until its window is mapped
        shot = x.screenshot()                   # 3 bytes (R, G, B) a pixel
        x.key("Return")                         # to the focused window
        status = proc.wait(timeout=10)

Everything an XServer started, the programs included, is ended when the
`with` block is left, however it is left. The server and the programs also
get SIGTERM should the Python process die without cleaning up (CTest's
time-out kill, for one).

To close a window as its user would, start the server with
windowmanager=True and call closewindow, which types "alt+F4": openbox then
asks the program to close it. The window manager's process is
x.windowmanager (to stop it, say); startwindowmanager starts another. (`xdotool windowclose` destroys the window behind SDL's back instead, and
SDL does not survive that.)

Each XServer picks its own free display number (Xvfb's -displayfd), so tests
may run in parallel. Clients are admitted by a private cookie.

External commands: Xvfb, xdotool, xwd, xprop, xwininfo, /usr/bin/convert and, for
windowmanager=True, openbox.
"""

import ctypes
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import time

CONVERT = "/usr/bin/convert"

_PR_SET_PDEATHSIG = 1
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def _dieswithparent():
    """In a child, before exec: SIGTERM when the parent dies; own group."""
    os.setpgid(0, 0)
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)


def _stop(proc, grace=2.0):
    """Ends proc and its process group: SIGTERM, then SIGKILL after grace."""
    if proc.poll() is None:
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()


def _authentry(number, cookie):
    """One Xauthority record: any address, display `number`, MIT cookie."""

    def counted(data):
        return struct.pack(">H", len(data)) + data

    family_wild = 0xFFFF
    return (struct.pack(">H", family_wild) + counted(b"") + counted(number.encode()) +
            counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie))


def readpalette(driverfile):
    """The 16 colours, index: 0xRRGGBB, of a driver file (EGAVGA.BGI)."""
    with open(driverfile, "rb") as f:
        for line in f.read().decode("ascii").splitlines():
            if line.startswith("palette "):
                return tuple(int(entry, 16) for entry in line.split()[1:])
    raise ValueError(f"{driverfile} has no palette line")


def indicestorgb(indices, palette):
    """Palette indices (one byte a pixel, low 4 bits used) as R, G, B bytes,
    through the 16 colours of palette."""
    table = [bytes(((c >> 16) & 255, (c >> 8) & 255, c & 255)) for c in palette]
    return b"".join(table[i & 15] for i in indices)


# The libraries of OpenGL and of a software OpenGL under it (Mesa's llvmpipe
# and its LLVM), by the names of their files.
OPENGL = re.compile(r"/(libGL|libGLX|libEGL|libLLVM|libgallium)[^/]*$|_dri\.so|swrast")


def openglmapped(pid):
    """The OpenGL libraries that process pid has mapped, by path."""
    with open(f"/proc/{pid}/maps") as f:
        paths = {line.split()[-1] for line in f if len(line.split()) >= 6}
    return sorted(p for p in paths if OPENGL.search(p))


def countdiff(a, b):
    """The number of pixels that differ between two R, G, B images."""
    if len(a) != len(b):
        raise ValueError(f"images of {len(a)} and {len(b)} bytes")
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


class XServer:
    """A private Xvfb (optionally with openbox) and the programs run on it."""

    def __init__(self, width=640, height=480, windowmanager=False, timeout=10.0):
        self.width = width
        self.height = height
        self.timeout = timeout
        self._procs = []
        self.windowmanager = None
        self._folder = tempfile.TemporaryDirectory(prefix="xwindow-")
        try:
            self._startserver()
            if windowmanager:
                self.startwindowmanager()
        except BaseException:
            self.close()
            raise

    # --- the server ---------------------------------------------------

    def _startserver(self):
        cookie = os.urandom(16)
        authfile = os.path.join(self._folder.name, "Xauthority")
        with open(authfile, "wb") as f:
            f.write(_authentry("", cookie))
        readfd, writefd = os.pipe()
        try:
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writefd), "-screen", "0",
                 f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset",
                 "-auth", authfile],
                pass_fds=(writefd,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=_dieswithparent)
        except BaseException:
            os.close(readfd)
            os.close(writefd)
            raise
        self._procs.append(server)
        os.close(writefd)
        try:
            number = self._readdisplaynumber(readfd, server)
        finally:
            os.close(readfd)
        # Clients look the cookie up by display number.
        with open(authfile, "wb") as f:
            f.write(_authentry(number, cookie))
        self.display = ":" + number
        self.env = dict(os.environ)
        self.env.update(DISPLAY=self.display, XAUTHORITY=authfile)
        for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"):
            self.env.pop(name, None)

    def _readdisplaynumber(self, fd, server):
        deadline = time.monotonic() + self.timeout
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or server.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                text += chunk
        return text.strip().decode()

    def startwindowmanager(self):
        """Starts openbox, once any window manager before it has ended, and
        returns as soon as it announces itself (it may still be starting)."""
        if self.windowmanager is not None:
            self.windowmanager.wait(timeout=self.timeout)
        wm = self.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        self.windowmanager = wm
        # A window manager announces itself on the root window, naming a
        # window of its own (a window manager gone leaves its name behind, of
        # a window that is no more).
        self._until(self._announced, "openbox to start", wm)

    def _announced(self):
        said = self._output(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).decode()
        found = re.search(r"window id # (0x[0-9a-f]+)", said)
        return found is not None and subprocess.run(
            ["xprop", "-id", found.group(1), "_NET_SUPPORTING_WM_CHECK"], env=self.env,
            capture_output=True, timeout=self.timeout).returncode == 0

    # --- programs -----------------------------------------------------

    def start(self, argv, **popen):
        """Starts argv on this server; takes subprocess.Popen's arguments.

        The program gets this server's DISPLAY and no Wayland or SDL driver
        setting; popen's env, when given, is added on top, and its
        preexec_fn runs after the server's own."""
        env = dict(self.env)
        env.update(popen.pop("env", {}))
        popen.setdefault("stdin", subprocess.DEVNULL)
        more = popen.pop("preexec_fn", None)

        def preexec():
            _dieswithparent()
            if more:
                more()

        proc = subprocess.Popen(argv, env=env, preexec_fn=preexec, **popen)
        self._procs.append(proc)
        return proc

    def waitwindow(self, proc, timeout=None):
        """The id of proc's first mapped window, once there is one.

        Raises RuntimeError when proc ends first or the time-out passes."""
        found = []

        def mapped():
            ids = self._output(["xdotool", "search", "--onlyvisible", "--pid",
                                str(proc.pid)]).split()
            found[:] = ids
            return bool(ids)

        self._until(mapped, "the program's window", proc, timeout)
        return int(found[0])

    def geometry(self, window):
        """(x, y, width, height) of a window's inside, on the screen."""
        fields = {}
        for line in self._output(["xwininfo", "-id", str(window)]).decode().splitlines():
            name, _, value = line.strip().partition(":")
            fields[name] = value.strip()
        try:
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
        except (KeyError, ValueError):
            raise RuntimeError(f"no geometry for window {window}") from None

    # --- looking and typing -------------------------------------------

    def screenshot(self):
        """The whole screen: width x height pixels, R, G, B bytes, row by row."""
        data = self._capture("rgb:-")
        if len(data) != self.width * self.height * 3:
            raise RuntimeError(f"screenshot of {len(data)} bytes")
        return data

    def savepng(self, path):
        """The whole screen, as a PNG file (for looking at a failure)."""
        self._capture("png:" + path)

    def key(self, *names):
        """Types the keys (xdotool names: "x", "Return", "F1", "alt+x") to
        whichever window has the focus."""
        subprocess.run(["xdotool", "key", *names], env=self.env, check=True,
                       timeout=self.timeout, stdout=subprocess.DEVNULL)

    def xdotool(self, *args):
        """Runs xdotool with args on this server; returns its output."""
        return subprocess.run(["xdotool", *args], env=self.env, check=True,
                              timeout=self.timeout, capture_output=True).stdout.decode()

    def closewindow(self, window, proc):
        """Closes the window as its user would, through the window manager
        (alt+F4), and returns the program's exit status. A busy window
        manager may not have given the window the focus yet and the keys then
        go astray: they are typed again until the program ends."""
        deadline = time.monotonic() + self.timeout
        while True:
            self.xdotool("windowactivate", "--sync", str(window))
            self.key("alt+F4")
            try:
                return proc.wait(timeout=2.0)
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise

    # --- the end ------------------------------------------------------

    def close(self):
        """Ends every program, then the server; safe to call twice."""
        while self._procs:
            _stop(self._procs.pop())
        self._folder.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- helpers ------------------------------------------------------

    def _capture(self, target, attempts=5):
        # xwd can fail now and then while a window is being reconfigured
        # (X errors on a window that changed under it): then it goes again.
        for attempt in range(attempts):
            xwd = subprocess.Popen(["xwd", "-root", "-silent"], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                convert = subprocess.run([CONVERT, "xwd:-", target], stdin=xwd.stdout,
                                         capture_output=True, timeout=self.timeout)
            finally:
                xwd.stdout.close()
                xwderr = xwd.stderr.read()
                xwd.stderr.close()
                xwd.wait(timeout=self.timeout)
            if xwd.returncode == 0 and convert.returncode == 0:
                return convert.stdout
            time.sleep(0.1)
        raise RuntimeError("screenshot failed: " + xwderr.decode(errors="replace") +
                           convert.stderr.decode(errors="replace"))

    def _output(self, argv):
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=self.timeout)
        return done.stdout

    def _until(self, condition, what, proc, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            if condition():
                return
            if proc.poll() is not None:
                raise RuntimeError(f"gave up waiting for {what}: the program ended "
                                   f"with status {proc.returncode}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"gave up waiting for {what}")
            time.sleep(0.05)
