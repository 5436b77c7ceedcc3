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
