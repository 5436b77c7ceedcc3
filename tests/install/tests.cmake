# SPDX-License-Identifier: MIT
# The installed tree, and the Debian package installed the way a user would.
add_test(NAME install_tree
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_tree.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_tree PROPERTIES LABELS install SKIP_RETURN_CODE 77
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;QT_QPA_PLATFORM=offscreen")
# The package once, from the optimised build that ships: it installs into
# /usr with apt-get (so only as root, as in CI) and is removed again.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME install_deb
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_deb.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_deb PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 600
    RUN_SERIAL TRUE)
endif()
