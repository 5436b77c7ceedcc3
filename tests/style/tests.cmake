# SPDX-License-Identifier: MIT
# The tree keeps one style: every tracked C++ file as clang-format writes it.
find_program(SKERRY_CLANG_FORMAT clang-format)
if(SKERRY_CLANG_FORMAT)
  add_test(NAME source_format COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-format.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(source_format PROPERTIES LABELS style)
endif()
# Every tracked source carries the project's SPDX licence line near its top.
add_test(NAME source_licence COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-licence.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(source_licence PROPERTIES LABELS style)
