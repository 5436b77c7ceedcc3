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
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import jsonschema, tomllib"
                  RESULT_VARIABLE SKERRY_NO_JSONSCHEMA OUTPUT_QUIET ERROR_QUIET)
  if(SKERRY_NO_JSONSCHEMA EQUAL 0)
    add_test(NAME operator_schema_check
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/schema_check.py
                     $<TARGET_FILE:skerryctl> ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/schema-check)
    set_tests_properties(operator_schema_check PROPERTIES LABELS operator)
  endif()
endif()
