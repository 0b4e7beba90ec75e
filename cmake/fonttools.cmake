# The font tools, programs the build runs on the build host: chrwriter, the
# one writer of .CHR files (for mkchr, and for the tests' fonts), mkchr and
# mkbitmapfont. Included by cmake/fonts.cmake in a build for the build host,
# and by cmake/hosttools/, a project of the host's own, in a cross build.
# Needs CGR_FONT_ROOT (the source tree) and cgr_warnings.

find_package(ZLIB REQUIRED)

add_library(chrwriter STATIC ${CGR_FONT_ROOT}/tools/chrwriter.cpp)
target_include_directories(chrwriter PUBLIC ${CGR_FONT_ROOT}/tools)
cgr_warnings(chrwriter)
add_executable(mkchr ${CGR_FONT_ROOT}/tools/mkchr.cpp)
target_link_libraries(mkchr PRIVATE chrwriter)
cgr_warnings(mkchr)
add_executable(mkbitmapfont ${CGR_FONT_ROOT}/tools/mkbitmapfont.cpp)
target_link_libraries(mkbitmapfont PRIVATE ZLIB::ZLIB)
cgr_warnings(mkbitmapfont)
