# SPDX-License-Identifier: MIT
# The soak test: the real program at full speed under load. ctest runs a short
# version (a few station minutes); scripts/soak.sh runs a station-day.
add_executable(test_soak ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp)
target_link_libraries(test_soak PRIVATE test_support GTest::gtest_main skerry_warnings)
target_compile_definitions(test_soak PRIVATE
  SKERRY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SKERRY_BINARY="$<TARGET_FILE:skerrylamp-sim>")
add_dependencies(test_soak skerrylamp-sim)
add_test(NAME soak_short COMMAND test_soak)
set_tests_properties(soak_short PROPERTIES LABELS soak TIMEOUT 900
  ENVIRONMENT "SKERRY_SOAK_MINUTES=6")
# The same load on a station configured only once it has run five minutes:
# what a build fast enough to pass its boot before the first reply does.
add_test(NAME soak_short_late COMMAND test_soak)
set_tests_properties(soak_short_late PROPERTIES LABELS soak TIMEOUT 900
  ENVIRONMENT "SKERRY_SOAK_MINUTES=6;SKERRY_SOAK_CONFIGURE_AFTER=300")
# Paced at a factor the harness can follow, so that the line carries nine
# tenths of its rate in every build (free-running, a fast build outruns the
# harness and gets less).
add_test(NAME soak_short_paced COMMAND test_soak)
set_tests_properties(soak_short_paced PROPERTIES LABELS soak TIMEOUT 900
  ENVIRONMENT "SKERRY_SOAK_MINUTES=6;SKERRY_SOAK_SPEED=50")
