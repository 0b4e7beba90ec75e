# A cross build for another of Debian's architectures, with Debian's cross
# compiler (g++-TRIPLET) and a sysroot of that architecture's -dev packages
# (tools/cross/sysroot.sh makes one). Included by the toolchain file of each
# architecture, which sets CGR_CROSS_TRIPLET, CGR_CROSS_PROCESSOR and
# CGR_CROSS_QEMU first:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DCMAKE_SYSROOT=/var/cache/cgr/sysroot-bookworm-arm64
#
# What the build makes for the other architecture runs under qemu-user, the
# sysroot its root for the libraries: the icons' maker at build time, and
# the tests (CMAKE_CROSSCOMPILING_EMULATOR, which GoogleTest's discovery uses
# too). The font tools are built for the build host (cmake/fonts.cmake).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CGR_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${CGR_CROSS_TRIPLET})
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${CGR_CROSS_TRIPLET}-g++)
endif()

if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "A cross build needs its sysroot: -DCMAKE_SYSROOT=FOLDER "
                      "(tools/cross/sysroot.sh ARCH FOLDER makes one)")
endif()

# Libraries, headers and CMake packages from the sysroot alone; programs
# (pkg-config, Python, gzip) from the build host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the sysroot's .pc files alone, and prefixes their paths
# with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/${CGR_CROSS_TRIPLET}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})

find_program(CGR_CROSS_EMULATOR ${CGR_CROSS_QEMU})
if(CGR_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CGR_CROSS_EMULATOR} -L ${CMAKE_SYSROOT})
endif()
