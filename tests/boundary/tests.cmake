# The firmware's include root holds kernel/, protocols/ and radio/ only. These
# probes are compiled the way a firmware file is; ctest builds each on its own
# and checks that the compiler refused the host and Qt headers for the reason
# intended (and that a firmware-only file builds, so the probe itself works).
set(SKERRY_BOUNDARY_DIR ${CMAKE_CURRENT_LIST_DIR})
foreach(probe firmware_only reaches_host reaches_qt)
  add_library(boundary_${probe} OBJECT EXCLUDE_FROM_ALL ${SKERRY_BOUNDARY_DIR}/${probe}.cpp)
  target_link_libraries(boundary_${probe} PRIVATE firmware skerry_warnings)
  add_test(NAME firmware_boundary_${probe}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target boundary_${probe})
  set_tests_properties(firmware_boundary_${probe} PROPERTIES LABELS boundary RUN_SERIAL TRUE)
endforeach()
set_tests_properties(firmware_boundary_reaches_host PROPERTIES
  PASS_REGULAR_EXPRESSION "host/loop/processor_loop\\.h: No such file")
set_tests_properties(firmware_boundary_reaches_qt PROPERTIES
  PASS_REGULAR_EXPRESSION "QtCore/QObject: No such file")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME host_layering
           COMMAND ${Python3_EXECUTABLE} ${SKERRY_BOUNDARY_DIR}/check_layering.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(host_layering PROPERTIES LABELS boundary)
endif()
