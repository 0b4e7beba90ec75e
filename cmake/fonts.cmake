# The fonts, made at build time from Debian's font data:
#   - the stroked font files LITT.CHR, SANS.CHR and SCRI.CHR in the run folder,
#     by mkchr from the Hershey glyphs of hershey-fonts-data;
#   - the built-in 8 x 8 font as generated/bitmapfont8x8.cpp, by mkbitmapfont
#     from the console fonts of console-setup-linux.
# Defines the target `fonts`, CGR_GENERATED_SOURCES (compiled into cgrfonts)
# and the library chrwriter, the one writer of .CHR files (for mkchr and for
# the tests' fonts).

get_filename_component(CGR_FONT_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

set(CGR_HERSHEY_DIR /usr/share/hershey-fonts CACHE PATH "Folder of the Hershey .jhf fonts")
set(CGR_CONSOLEFONT_DIR /usr/share/consolefonts CACHE PATH "Folder of the PSF console fonts")

# Build tools, run on the build host. A cross build makes them with the
# host's compiler, in a project of their own (cmake/hosttools/), and chrwriter
# once more for the tests.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(CGR_HOST_CXX_COMPILER c++ CACHE STRING
      "The build host's C++ compiler, for the font tools of a cross build")
  set(CGR_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/hosttools)
  ExternalProject_Add(hosttools
    SOURCE_DIR ${CGR_FONT_ROOT}/cmake/hosttools
    BINARY_DIR ${CGR_HOST_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CGR_HOST_CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCGR_FONT_ROOT=${CGR_FONT_ROOT} -DCGR_WERROR=${CGR_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CGR_HOST_TOOLS_DIR}/mkchr ${CGR_HOST_TOOLS_DIR}/mkbitmapfont)
  foreach(tool IN ITEMS mkchr mkbitmapfont)
    add_executable(${tool} IMPORTED)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${CGR_HOST_TOOLS_DIR}/${tool})
    add_dependencies(${tool} hosttools)
  endforeach()
  add_library(chrwriter STATIC ${CGR_FONT_ROOT}/tools/chrwriter.cpp)
  target_include_directories(chrwriter PUBLIC ${CGR_FONT_ROOT}/tools)
  cgr_warnings(chrwriter)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/fonttools.cmake)
endif()

# Design scale per font: Hershey units to design units (one design unit is one
# pixel at size 4). Chosen for the screen layout; the layout test checks it.
set(CGR_FONT_FILES)
foreach(font IN ITEMS "LITT futural 0.35" "SANS futuram 0.91" "SCRI scripts 1.1")
  separate_arguments(font)
  list(GET font 0 name)
  list(GET font 1 source)
  list(GET font 2 scale)
  set(output ${CGR_RUN_DIR}/${name}.CHR)
  add_custom_command(
    OUTPUT ${output}
    COMMAND mkchr ${CGR_HERSHEY_DIR}/${source}.jhf ${output} ${name} ${scale}
            "Stroked font ${name}, from the Hershey ${source} glyphs"
    DEPENDS mkchr ${CGR_HERSHEY_DIR}/${source}.jhf
    COMMENT "Making ${name}.CHR"
    VERBATIM)
  list(APPEND CGR_FONT_FILES ${output})
endforeach()

# The first console font has the plainest shapes; the others fill in the
# characters it lacks or only approximates.
set(CGR_CONSOLEFONTS
  ${CGR_CONSOLEFONT_DIR}/Lat15-VGA8.psf.gz
  ${CGR_CONSOLEFONT_DIR}/Uni2-VGA8.psf.gz
  ${CGR_CONSOLEFONT_DIR}/FullGreek-VGA8.psf.gz
  ${CGR_CONSOLEFONT_DIR}/FullCyrSlav-VGA8.psf.gz)
set(CGR_BITMAPFONT_SOURCE ${CMAKE_BINARY_DIR}/generated/bitmapfont8x8.cpp)
add_custom_command(
  OUTPUT ${CGR_BITMAPFONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND mkbitmapfont ${CGR_BITMAPFONT_SOURCE} ${CGR_CONSOLEFONTS}
  DEPENDS mkbitmapfont ${CGR_CONSOLEFONTS}
  COMMENT "Making the built-in 8 x 8 font"
  VERBATIM)

add_custom_target(fonts ALL DEPENDS ${CGR_FONT_FILES} ${CGR_BITMAPFONT_SOURCE})
if(CMAKE_CROSSCOMPILING)
  add_dependencies(fonts hosttools)
endif()

set(CGR_GENERATED_SOURCES ${CGR_BITMAPFONT_SOURCE})
