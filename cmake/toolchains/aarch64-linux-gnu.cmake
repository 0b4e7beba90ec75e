# Debian's arm64 architecture:
# g++-aarch64-linux-gnu, qemu-user's qemu-aarch64 (cmake/toolchains/debian-cross.cmake).
set(CGR_CROSS_TRIPLET aarch64-linux-gnu)
set(CGR_CROSS_PROCESSOR aarch64)
set(CGR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
