"""A shell's job control, no more: runs a program as the foreground job of
the terminal on standard input, and reports on a pipe when it stops.

    python3 jobshell.py REPORTFD CONTROLFD PROGRAM [ARG...]

Run it as the terminal's session leader. It writes "stopped" on REPORTFD
each time the job stops (and takes the terminal back, as a shell does),
waits for a line on CONTROLFD, then gives the terminal back to the job and
continues it. When the job ends it writes "exit N" (or "signal N") and ends.

A test imports it for readreport, which reads those reports.
"""

import os
import select
import signal
import sys
import time

PATH = os.path.abspath(__file__)


def readreport(fd, timeout):
    """The next report on fd, the reading end of REPORTFD, as text; an
    AssertionError when it is not whole within timeout seconds, or the shell
    ends first."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        if time.monotonic() > deadline:
            raise AssertionError(f"the shell said only {line!r}")
        if select.select([fd], [], [], 0.1)[0]:
            byte = os.read(fd, 1)
            if not byte:
                raise AssertionError(f"the shell ended after {line!r}")
            line += byte
    return line.decode()


def main():
    report, control = int(sys.argv[1]), int(sys.argv[2])
    argv = sys.argv[3:]
    # A shell in the background of its own terminal would be stopped.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.close(report)
        os.close(control)
        os.execv(argv[0], argv)
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
    commands = os.fdopen(control, "r")
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(report, b"stopped\n")
            commands.readline()
            os.tcsetpgrp(0, pid)
            os.kill(pid, signal.SIGCONT)
            continue
        if os.WIFSIGNALED(status):
            os.write(report, b"signal %d\n" % os.WTERMSIG(status))
        else:
            os.write(report, b"exit %d\n" % os.WEXITSTATUS(status))
        return


if __name__ == "__main__":
    main()
