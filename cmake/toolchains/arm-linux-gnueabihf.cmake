# Debian's armhf architecture:
# g++-arm-linux-gnueabihf, qemu-user's qemu-arm (cmake/toolchains/debian-cross.cmake).
set(CGR_CROSS_TRIPLET arm-linux-gnueabihf)
set(CGR_CROSS_PROCESSOR armv7l)
set(CGR_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
