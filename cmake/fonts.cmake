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

find_package(ZLIB REQUIRED)

# Build tools, run on the build host.
add_library(chrwriter STATIC ${CGR_FONT_ROOT}/tools/chrwriter.cpp)
target_include_directories(chrwriter PUBLIC ${CGR_FONT_ROOT}/tools)
cgr_warnings(chrwriter)
add_executable(mkchr ${CGR_FONT_ROOT}/tools/mkchr.cpp)
target_link_libraries(mkchr PRIVATE chrwriter)
cgr_warnings(mkchr)
add_executable(mkbitmapfont ${CGR_FONT_ROOT}/tools/mkbitmapfont.cpp)
target_link_libraries(mkbitmapfont PRIVATE ZLIB::ZLIB)
cgr_warnings(mkbitmapfont)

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

set(CGR_GENERATED_SOURCES ${CGR_BITMAPFONT_SOURCE})
