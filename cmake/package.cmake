# Installed: bin/cgr and its data folder share/cgr (the driver and font
# files, the sample genomes that ./setup puts in the build folder: lambda.fa,
# and ecoli.fa.gz, E. coli compressed), where the
# program finds them from its own location; the manual page; the desktop
# entry, the icons and the AppStream metadata; the copyright file and the
# changelog.
#
# A Debian package of it: cpack -G DEB in the build folder. It installs to
# /usr, its binary stripped, and depends on the libraries the program links,
# as dpkg-shlibdeps (from dpkg-dev) finds them.

include(GNUInstallDirs)
find_program(CGR_GZIP gzip REQUIRED)

set(CGR_CONTACT "cgr developers <developers@cgrproject.org>")
set(CGR_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# The changelog's newest entry is this version.
file(STRINGS ${CGR_PACKAGING}/changelog CGR_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT CGR_CHANGELOG_TOP MATCHES "^cgr \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${CGR_CHANGELOG_TOP}\", "
                      "not an entry for cgr ${PROJECT_VERSION}")
endif()

# cgr_gzip(SOURCE OUTPUT): OUTPUT made from SOURCE as Debian compresses
# documentation: at the highest level, with no name or time in it.
function(cgr_gzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${CGR_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(CGR_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
set(CGR_MANPAGE_GZ ${CMAKE_BINARY_DIR}/man/cgr.1.gz)
cgr_gzip(${CGR_PACKAGING}/changelog ${CGR_CHANGELOG_GZ})
cgr_gzip(${CMAKE_SOURCE_DIR}/docs/cgr.1 ${CGR_MANPAGE_GZ})
add_custom_target(documentation ALL DEPENDS ${CGR_CHANGELOG_GZ} ${CGR_MANPAGE_GZ})

install(TARGETS cgr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped (cmake --install --strip, and the package) as Debian strips: the
# compilers' notes go too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cgr\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CGR_RUN_DIR}/EGAVGA.BGI ${CGR_FONT_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/cgr)
# E. coli as it is downloaded, compressed: cgr reads it as it is.
install(FILES ${CGR_RUN_DIR}/lambda.fa ${CGR_RUN_DIR}/ecoli.fa.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cgr OPTIONAL)
install(FILES ${CGR_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES src/cgr.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES src/org.cgrproject.cgr.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS CGR_ICON_SIZES)
  install(FILES ${CGR_ICON_DIR}/${size}x${size}/apps/cgr.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CGR_PACKAGING}/copyright ${CGR_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME cgr)
set(CPACK_PACKAGE_CONTACT ${CGR_CONTACT})
set(CPACK_PACKAGE_VENDOR "the cgr developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Chaos Game Representation of DNA sequences")
# The description as it is: CPack would escape the apostrophes of a
# description file for XML.
file(READ ${CGR_PACKAGING}/description CPACK_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://cgrproject.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL draws window decorations under a Wayland compositor with it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
include(CPack)
