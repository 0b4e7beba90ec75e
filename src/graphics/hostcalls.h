// The host's calls that not every system gives alike, for the layer and the
// parts above it: waiting on a descriptor, a terminal among them, and the
// quick way out (cmake/hostcalls.cmake says which the build found).
#pragma once

namespace graphics {

// Waits up to timeoutms (-1: for ever) until fd can be read (output false)
// or written (output true) without waiting, or has its end or an error to
// tell: > 0 then, 0 at the time-out, < 0 with errno on a failure (EINTR
// when a signal came). A negative fd waits out the time alone. As poll()
// does, but on a terminal too where poll() cannot wait on one (macOS), by
// select(). Safe in a signal handler.
int waitfor(int fd, bool output, int timeoutms);

// Has quickexit call f, after everything registered after it, as
// std::at_quick_exit does. Eight at most.
void atquickexit(void (*f)());
// Ends the program at once with status: what atquickexit registered runs,
// and nothing else (no destructors, no atexit functions, no buffers
// flushed), as std::quick_exit does.
[[noreturn]] void quickexit(int status);

}  // namespace graphics
