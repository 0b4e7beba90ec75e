# Debian's ppc64el architecture:
# g++-powerpc64le-linux-gnu, qemu-user's qemu-ppc64le (cmake/toolchains/debian-cross.cmake).
set(CGR_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CGR_CROSS_PROCESSOR ppc64le)
set(CGR_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
