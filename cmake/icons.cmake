# The icon, in the hicolor theme's usual sizes, made at build time by mkicon:
# cgr's own picture of a sequence the tool makes, drawn through the program's
# calls on the memory display, its plot square written as PNGs with libpng.
# Defines the target `icons` and CGR_ICON_SIZES; the PNGs lie in
# ${CGR_ICON_DIR}/NxN/apps/cgr.png.

find_package(PNG REQUIRED)

# mkicon is built of the program's own libraries, for the machine the build
# is for: a cross build runs it under that machine's emulator.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "A cross build runs mkicon under an emulator: set "
                      "CMAKE_CROSSCOMPILING_EMULATOR (qemu-user; the toolchain files in "
                      "cmake/toolchains/ find it)")
endif()

add_executable(mkicon ${CMAKE_CURRENT_LIST_DIR}/../tools/mkicon.cpp)
target_link_libraries(mkicon PRIVATE cgrrun cgrchaos cgrscreen cgrsequence cgrmemorydisplay cgrgraphics
                      PNG::PNG)
cgr_warnings(mkicon)

set(CGR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(CGR_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(CGR_ICONS)
foreach(size IN LISTS CGR_ICON_SIZES)
  list(APPEND CGR_ICONS ${CGR_ICON_DIR}/${size}x${size}/apps/cgr.png)
endforeach()
add_custom_command(
  OUTPUT ${CGR_ICONS}
  COMMAND mkicon ${CGR_RUN_DIR} ${CGR_ICON_DIR} ${CGR_ICON_SIZES}
  DEPENDS mkicon ${CGR_RUN_DIR}/EGAVGA.BGI ${CGR_FONT_FILES}
  COMMENT "Making the icons"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${CGR_ICONS})
