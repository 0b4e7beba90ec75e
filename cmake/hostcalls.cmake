# The host's calls that not every system has, looked for here: each found
# one defines its CGR_HAVE_ macro for every target, and the code takes a
# portable way beside each where its macro is missing. CGR_PORTABLE_FALLBACKS
# looks for none, so that every portable way is built and tested on this
# machine too.
#
#   CGR_HAVE_EVENTFD             eventfd, else a pipe wakes a decoder's reader
#   CGR_HAVE_SCHED_GETAFFINITY   the cores the program may run on, else all
#                                the machine has
#   CGR_HAVE_MEMRCHR             memrchr, else a plain loop
#   CGR_HAVE_SIGRTMAX            the last real-time signal, else NSIG - 1
#   CGR_HAVE_QUICK_EXIT          std::quick_exit and std::at_quick_exit, else
#                                the program's own list and _exit
#   CGR_HAVE_PROC_SELF_EXE       the program's own path from /proc/self/exe,
#   CGR_HAVE_NSGETEXECUTABLEPATH or from _NSGetExecutablePath (macOS), else
#                                the install prefix's bin folder
#   CGR_HAVE_TTY_POLL            poll() works on a terminal (not on macOS,
#                                which answers POLLNVAL), else select()
#   CGR_HAVE_X11                 Xlib, for the window manager's part of the
#                                window (graphics/displays/window)
option(CGR_PORTABLE_FALLBACKS
       "Take the portable way beside every host call that not every system has" OFF)

include(CheckCXXSymbolExists)
include(CheckCXXSourceCompiles)
include(GNUInstallDirs)

set(CGR_HOST_CALLS
    CGR_HAVE_EVENTFD CGR_HAVE_SCHED_GETAFFINITY CGR_HAVE_MEMRCHR CGR_HAVE_SIGRTMAX
    CGR_HAVE_QUICK_EXIT CGR_HAVE_PROC_SELF_EXE CGR_HAVE_NSGETEXECUTABLEPATH CGR_HAVE_TTY_POLL)

if(NOT CGR_PORTABLE_FALLBACKS)
  check_cxx_symbol_exists(eventfd "sys/eventfd.h" CGR_HAVE_EVENTFD)
  check_cxx_symbol_exists(sched_getaffinity "sched.h" CGR_HAVE_SCHED_GETAFFINITY_CALL)
  check_cxx_symbol_exists(CPU_COUNT "sched.h" CGR_HAVE_CPU_COUNT)
  if(CGR_HAVE_SCHED_GETAFFINITY_CALL AND CGR_HAVE_CPU_COUNT)
    set(CGR_HAVE_SCHED_GETAFFINITY 1)
  endif()
  # C++'s string.h may give memrchr twice (for const and not), so it is
  # called rather than its address taken.
  check_cxx_source_compiles("
    #include <string.h>
    int main(int argc, char** argv) { return memrchr(argv[0], 0, argc) != nullptr; }"
    CGR_HAVE_MEMRCHR)
  check_cxx_symbol_exists(SIGRTMAX "signal.h" CGR_HAVE_SIGRTMAX)
  check_cxx_source_compiles("
    #include <cstdlib>
    void restore() {}
    int main() { std::at_quick_exit(restore); std::quick_exit(0); }" CGR_HAVE_QUICK_EXIT)
  # /proc is Linux's (and Android's); a cross build cannot look at the
  # machine it builds for, so the system's name says.
  if(CMAKE_SYSTEM_NAME MATCHES "^(Linux|Android)$")
    set(CGR_HAVE_PROC_SELF_EXE 1)
  endif()
  check_cxx_symbol_exists(_NSGetExecutablePath "mach-o/dyld.h" CGR_HAVE_NSGETEXECUTABLEPATH)
  check_cxx_symbol_exists(poll "poll.h" CGR_HAVE_POLL)
  if(CGR_HAVE_POLL AND NOT APPLE)
    set(CGR_HAVE_TTY_POLL 1)
  endif()
endif()

# The checks' results stay in the cache: a tree turned to the fallbacks
# takes none of them.
foreach(call IN LISTS CGR_HOST_CALLS)
  if(${call} AND NOT CGR_PORTABLE_FALLBACKS)
    add_compile_definitions(${call}=1)
  endif()
endforeach()
