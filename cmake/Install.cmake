# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix, in the places a Debian system
# looks: the two programs, their manual pages and bash completions (made from
# the programs' own --help at build time, so that they say what the programs
# take), the desktop entry and icon, and the examples. `make deb` packs the
# same tree with CPack.
include(GNUInstallDirs)

# make install and make deb build the programs and their pages, not the suite.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
find_program(HELP2MAN help2man REQUIRED)
set(SKERRY_GENERATED_DOCS ${CMAKE_BINARY_DIR}/share)
file(MAKE_DIRECTORY ${SKERRY_GENERATED_DOCS}/man ${SKERRY_GENERATED_DOCS}/completions)

set(SKERRY_MAN_NAME_skerrylamp-sim "simulator of the Skerrylamp-S AIS AtoN station")
set(SKERRY_MAN_NAME_skerryctl "configure, query and watch a Skerrylamp-S AIS AtoN station")
set(SKERRY_DOC_FILES)
foreach(program skerrylamp-sim skerryctl)
  set(page ${SKERRY_GENERATED_DOCS}/man/${program}.1.gz)
  set(include ${CMAKE_SOURCE_DIR}/data/man/${program}.h2m)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}>
            "-DNAME=${SKERRY_MAN_NAME_${program}}" -DINCLUDE=${include} -DOUTPUT=${page}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/help2man.cmake
    DEPENDS ${program} ${include} ${CMAKE_SOURCE_DIR}/cmake/help2man.cmake
    COMMENT "Manual page ${program}(1) from ${program} --help"
    VERBATIM)
  set(completion ${SKERRY_GENERATED_DOCS}/completions/${program})
  add_custom_command(
    OUTPUT ${completion}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/bash-completion.sh $<TARGET_FILE:${program}> ${program}
            ${CMAKE_SOURCE_DIR}/data/bash-completion.in ${completion}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/bash-completion.sh
            ${CMAKE_SOURCE_DIR}/data/bash-completion.in
    COMMENT "Bash completion of ${program} from ${program} --help"
    VERBATIM)
  list(APPEND SKERRY_DOC_FILES ${page} ${completion})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
add_custom_target(docs ALL DEPENDS ${SKERRY_DOC_FILES})

install(TARGETS skerrylamp-sim skerryctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/skerrylamp-sim.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/skerrylamp-sim.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skerrylamp-sim/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skerrylamp-sim)
# Where a Debian system looks for a package's licence.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skerrylamp-sim
        RENAME copyright)

# The Debian package. Its Depends are what dpkg-shlibdeps finds the two
# programs linked against (Qt 6, toml++, the C++ runtime), never a list that
# could fall behind the link lines.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skerrylamp-sim)
set(CPACK_PACKAGE_VENDOR "Skerrylamp-sim developers")
set(CPACK_PACKAGE_CONTACT "Skerrylamp-sim developers <maintainers@users.noreply.c-seed-3519b4c3.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of the Skerrylamp-S AIS AtoN station")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Runs the firmware of the Skerrylamp-S AIS Aid-to-Navigation station on a PC, with its\nfront panel in a window or headless, a simulated GPS receiver, an EEPROM image file and\na presentation port on a pseudo-terminal, TCP or a serial line. Includes skerryctl, the\noperator's tool that configures, queries and watches a station.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gpsd-clients, direwolf, socat")
set(CPACK_STRIP_FILES ON)
include(CPack)
