# SPDX-License-Identifier: MIT
# The operator library's unit tests link it; the end-to-end suite also
# drives skerryctl, so it is told where the program is and waits for it.
if(TARGET test_operator)
  target_link_libraries(test_operator PRIVATE skerry_operator tomlplusplus::tomlplusplus)
endif()
if(TARGET test_e2e)
  target_compile_definitions(test_e2e PRIVATE SKERRYCTL_BINARY="$<TARGET_FILE:skerryctl>"
                                           SKERRYCTL_VERSION="${PROJECT_VERSION}")
  add_dependencies(test_e2e skerryctl)
endif()
if(TARGET test_e2e)
  target_link_libraries(test_e2e PRIVATE skerry_operator)
endif()

# The JSON Schema as an editor reads it, where Python has jsonschema and tomllib.
# Debian's own Python carries python3-jsonschema (scripts/install-deps.sh), so it
# is asked first; another python3 on the PATH serves where it has the module.
find_program(SKERRY_SCHEMA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT SKERRY_SCHEMA_PYTHON)
  find_program(SKERRY_SCHEMA_PYTHON NAMES python3)
endif()
if(SKERRY_SCHEMA_PYTHON)
  execute_process(COMMAND ${SKERRY_SCHEMA_PYTHON} -c "import jsonschema, tomllib"
                  RESULT_VARIABLE SKERRY_NO_JSONSCHEMA OUTPUT_QUIET ERROR_QUIET)
  if(SKERRY_NO_JSONSCHEMA EQUAL 0)
    add_test(NAME operator_schema_check
             COMMAND ${SKERRY_SCHEMA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/schema_check.py
                     $<TARGET_FILE:skerryctl> ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/schema-check)
    set_tests_properties(operator_schema_check PROPERTIES LABELS operator)
  endif()
endif()
