# SPDX-License-Identifier: MIT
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

# air/ and operator/ stand apart too: each is compiled with its own include root
# (its folder beside the firmware's), so neither can reach host/, Qt or the other.
function(skerry_boundary_probe name source library pattern)
  add_library(boundary_${name} OBJECT EXCLUDE_FROM_ALL ${SKERRY_BOUNDARY_DIR}/${source})
  target_link_libraries(boundary_${name} PRIVATE ${library} skerry_warnings)
  target_compile_definitions(boundary_${name} PRIVATE ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target boundary_${name})
  set_tests_properties(${name} PROPERTIES LABELS boundary RUN_SERIAL TRUE)
  if(pattern)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}")
  endif()
endfunction()
skerry_boundary_probe(air_boundary_own_headers apart_only.cpp air "" SKERRY_PROBE_AIR)
skerry_boundary_probe(air_boundary_reaches_host air_reaches_host.cpp air
                      "host/loop/processor_loop\\.h: No such file")
skerry_boundary_probe(operator_boundary_own_headers apart_only.cpp skerry_operator "")
skerry_boundary_probe(operator_boundary_reaches_host operator_reaches_host.cpp skerry_operator
                      "host/devices/eeprom_file\\.h: No such file")
skerry_boundary_probe(operator_boundary_reaches_air operator_reaches_air.cpp skerry_operator
                      "air/aivdm\\.h: No such file")
# files/ (the file rule) sits below all of them: its root holds files/ alone.
skerry_boundary_probe(files_boundary_own_headers files_only.cpp skerry_files "")
skerry_boundary_probe(files_boundary_reaches_firmware files_reaches_kernel.cpp skerry_files
                      "kernel/station_config\\.h: No such file")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME host_layering
           COMMAND ${Python3_EXECUTABLE} ${SKERRY_BOUNDARY_DIR}/check_layering.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(host_layering PROPERTIES LABELS boundary)
endif()
