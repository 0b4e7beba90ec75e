#!/usr/bin/env python3
"""Runs a cross build's cgr under its emulator, in a window (Xvfb) and in a
terminal (tmux), beside the build host's own cgr, and holds the pictures of
the two to each other and to the screen cgr should show.

    tools/cross/pictures.py HOSTBUILD CROSSBUILD EMULATOR... -- SEQUENCE...

HOSTBUILD and CROSSBUILD are the two run folders (cgr and its files, with
tests/expectedscreen); EMULATOR the command that runs the cross build's
programs (qemu-aarch64 -L SYSROOT). For each sequence file:

  - the window: each cgr is given the file's name on standard input; its
    window must come to show exactly the screen the host's expectedscreen
    composes for the file (the same test as tests/e2e/, pixel for pixel),
    which the cross build's expectedscreen, run under the emulator, must
    compose too; a q on standard input then ends it with 113;
  - the terminal, for the first file: each cgr in tmux, with no desktop, its
    name typed at the prompt; once the title says done, the pane with its
    colours must be the same for both, half blocks, and a z ends it with 122.

A cross build whose byte order is not the host's (s390x on x86-64) draws on
an X server without MIT-SHM: through shared memory SDL's image reaches the
server as it lies in memory, in the other byte order, which only an emulator
can bring about; through the X protocol Xlib converts it.

Prints a line for each picture and exits 0 when all agree, 1 when one does
not (its screenshot kept in the cross build's folder), 2 on bad arguments.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "window"))
import xwindow  # noqa: E402

# The emulator is slow to start and slower to draw: time enough for a genome.
WAIT = 120.0


def expected(build, emulator, sequence):
    """The screen cgr should end on for sequence, as palette indices, composed
    by a build's expectedscreen (under emulator, when given)."""
    return subprocess.run([*emulator, os.path.join(build, "tests", "expectedscreen"), build,
                           sequence], check=True, capture_output=True, timeout=WAIT).stdout


def inwindow(x, build, emulator, sequence, want, shot):
    """cgr of build in a window on x, told sequence; None when its window came
    to show want and q then ended it with 113, else what went wrong (the
    screen kept as shot)."""
    proc = x.start([*emulator, os.path.join(build, "cgr")], cwd=build, stdin=subprocess.PIPE,
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        proc.stdin.write(sequence.encode() + b"\n")
        proc.stdin.flush()
        x.waitwindow(proc, timeout=WAIT)
        deadline = time.monotonic() + WAIT
        while (screen := x.screenshot()) != want:
            if proc.poll() is not None or time.monotonic() > deadline:
                x.savepng(shot)
                return (f"{xwindow.countdiff(screen, want)} pixels differ "
                        f"(status {proc.poll()}, the screen in {shot})")
            time.sleep(0.2)
        proc.stdin.write(b"q")
        proc.stdin.close()
        status = proc.wait(timeout=WAIT)
        if status != 113:
            return f"q ended it with {status}: {proc.stderr.read().decode()!r}"
        return None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()


def interminal(build, emulator, sequence, folder):
    """cgr of build in a tmux pane of 100 x 30 with no desktop, sequence typed
    at its prompt: the pane with its colours once the title says done, and the
    status that z then ended it with."""
    folder = tempfile.mkdtemp(dir=folder)
    socket = os.path.join(folder, "tmux.sock")
    status = os.path.join(folder, "status")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "TMUX",
                        "STY")}
    env["TERM"] = "xterm-256color"
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]

    def run(*args):
        return subprocess.run(tmux + list(args), env=env, check=True, capture_output=True,
                              timeout=WAIT).stdout.decode()

    def until(condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"tmux never showed {what}: "
                                     f"{run('capture-pane', '-p', '-e')!r}")
            time.sleep(0.2)

    command = shlex.join([*emulator, "./cgr"])
    run("new-session", "-d", "-x", "100", "-y", "30",
        f"cd {shlex.quote(build)} && {command}; echo $? > {shlex.quote(status)}; sleep 600")
    try:
        until(lambda: "Enter the Genome data file name:" in run("capture-pane", "-p"), "the prompt")
        run("send-keys", "-l", sequence)
        run("send-keys", "Enter")
        done = f"cgr - {sequence} - done"
        until(lambda: run("display-message", "-p", "#{pane_title}").strip() == done, done)
        pane = run("capture-pane", "-p", "-e", "-S", "-100")
        run("send-keys", "z")
        until(lambda: os.path.exists(status) and os.path.getsize(status) > 0, "cgr's end")
        with open(status) as f:
            return pane, int(f.read())
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)


def byteorder(program):
    """The byte order of an ELF program: "little" or "big"."""
    with open(program, "rb") as f:
        header = f.read(6)
    return {1: "little", 2: "big"}[header[5]]


def withoutsharedmemory(folder):
    """Puts an Xvfb first on PATH that runs the real one without MIT-SHM."""
    real = shutil.which("Xvfb")
    shim = os.path.join(folder, "Xvfb")
    with open(shim, "w") as f:
        f.write(f"#!/bin/sh\nexec {shlex.quote(real)} -extension MIT-SHM \"$@\"\n")
    os.chmod(shim, 0o755)
    os.environ["PATH"] = folder + os.pathsep + os.environ["PATH"]


def main(argv):
    if len(argv) < 5 or "--" not in argv[3:] or argv.index("--", 3) == len(argv) - 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    host, cross = (os.path.abspath(p) for p in argv[1:3])
    split = argv.index("--", 3)
    emulator = argv[3:split]
    sequences = [os.path.abspath(p) for p in argv[split + 1:]]
    palette = xwindow.readpalette(os.path.join(host, "EGAVGA.BGI"))
    failed = []
    shims = tempfile.TemporaryDirectory(prefix="cgr-pictures-")
    if byteorder(os.path.join(cross, "cgr")) != sys.byteorder:
        withoutsharedmemory(shims.name)

    def report(what, fault):
        print(f"{what}: {'the same' if fault is None else fault}", flush=True)
        if fault is not None:
            failed.append(what)

    for sequence in sequences:
        name = os.path.basename(sequence)
        indices = expected(host, [], sequence)
        composed = expected(cross, emulator, sequence)
        report(f"{name}, the screen composed by the cross build's expectedscreen",
               None if composed == indices else
               f"{sum(a != b for a, b in zip(composed, indices))} pixels differ")
        want = xwindow.indicestorgb(indices, palette)
        for label, build, prefix in (("the host's", host, []), ("the cross build's", cross,
                                                                 emulator)):
            with xwindow.XServer(timeout=WAIT) as x:
                shot = os.path.join(cross, f"pictures-{'cross' if prefix else 'host'}-{name}.png")
                report(f"{name}, {label} cgr in a window",
                       inwindow(x, build, prefix, sequence, want, shot))

    with tempfile.TemporaryDirectory(prefix="cgr-pictures-") as folder:
        sequence = sequences[0]
        name = os.path.basename(sequence)
        hostpane, hoststatus = interminal(host, [], sequence, folder)
        crosspane, crossstatus = interminal(cross, emulator, sequence, folder)
        blocks = hostpane.count("\u2580")
        report(f"{name}, the host's cgr in tmux",
               None if blocks > 100 and hoststatus == ord("z") else
               f"{blocks} half blocks, status {hoststatus}")
        report(f"{name}, the cross build's cgr in tmux, beside the host's",
               None if crosspane == hostpane and crossstatus == ord("z") else
               f"the panes differ ({len(crosspane)} and {len(hostpane)} characters), "
               f"status {crossstatus}")
    print(f"{len(failed)} of the pictures differ" if failed else "All the pictures agree")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
