# Debian's s390x architecture:
# g++-s390x-linux-gnu, qemu-user's qemu-s390x (cmake/toolchains/debian-cross.cmake).
set(CGR_CROSS_TRIPLET s390x-linux-gnu)
set(CGR_CROSS_PROCESSOR s390x)
set(CGR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
