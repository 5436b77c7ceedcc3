# Fuzz targets. Each target is a source defining LLVMFuzzerTestOneInput.
#
#   skerry_add_fuzz_target(<name> <source> <corpus_dir> [extra sources...])
#
# always builds fuzz_<name>_replay (any compiler) and registers the ctest
# fuzz_<name>_corpus, which runs every file of <corpus_dir> through it; with
# SKERRY_FUZZ=ON and clang it also builds the libFuzzer binary fuzz_<name>,
# with the firmware compiled in under the same instrumentation.

set(SKERRY_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SKERRY_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

if(SKERRY_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "SKERRY_FUZZ needs clang; only the corpus replays are built")
endif()
set(SKERRY_FUZZ_ACTIVE OFF)
if(SKERRY_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(SKERRY_FUZZ_ACTIVE ON)
  # The firmware, the loop and the recording host, built with coverage and
  # sanitizers so that the fuzzer sees inside them.
  add_library(skerry_fuzz_core STATIC
    ${FIRMWARE_SOURCES}
    ${CMAKE_SOURCE_DIR}/host/loop/host_inbox.cpp
    ${CMAKE_SOURCE_DIR}/host/loop/processor_loop.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/recording_host.cpp)
  target_include_directories(skerry_fuzz_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(skerry_fuzz_core PRIVATE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(skerry_fuzz_core PUBLIC Threads::Threads PRIVATE skerry_warnings)
endif()

function(skerry_add_fuzz_target name source corpus_dir)
  set(extra ${ARGN})
  # The replay takes the host pieces from their libraries; the fuzzer builds
  # them itself, instrumented.
  add_executable(fuzz_${name}_replay ${source} ${SKERRY_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE test_support host_shell skerry_warnings)
  add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name}_replay ${corpus_dir})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz)

  if(SKERRY_FUZZ_ACTIVE)
    add_executable(fuzz_${name} ${source} ${extra})
    target_compile_options(fuzz_${name} PRIVATE ${SKERRY_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE ${SKERRY_FUZZ_FLAGS})
    target_link_libraries(fuzz_${name} PRIVATE skerry_fuzz_core skerry_warnings)
  endif()
endfunction()

skerry_add_fuzz_target(pp ${SKERRY_FUZZ_DIR}/pp_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/pp)
skerry_add_fuzz_target(epfd ${SKERRY_FUZZ_DIR}/epfd_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/epfd)
skerry_add_fuzz_target(eeprom ${SKERRY_FUZZ_DIR}/eeprom_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/eeprom
  ${CMAKE_SOURCE_DIR}/host/devices/eeprom_file.cpp ${CMAKE_SOURCE_DIR}/files/file_rule.cpp
  ${CMAKE_SOURCE_DIR}/files/file_store.cpp
  ${CMAKE_SOURCE_DIR}/host/notify/notifier.cpp)
skerry_add_fuzz_target(control ${SKERRY_FUZZ_DIR}/control_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/control
  ${CMAKE_SOURCE_DIR}/host/control/control_commands.cpp ${CMAKE_SOURCE_DIR}/host/control/control_names.cpp
  ${CMAKE_SOURCE_DIR}/host/control/control_session.cpp ${CMAKE_SOURCE_DIR}/host/control/line_assembler.cpp
  ${CMAKE_SOURCE_DIR}/host/control/station_action.cpp ${CMAKE_SOURCE_DIR}/host/panel/panel_model.cpp
  ${CMAKE_SOURCE_DIR}/host/panel/panel_controls.cpp ${CMAKE_SOURCE_DIR}/host/panel/panel_command.cpp
  ${CMAKE_SOURCE_DIR}/host/panel/event_panel.cpp ${CMAKE_SOURCE_DIR}/host/devices/epfd_sim.cpp
  ${CMAKE_SOURCE_DIR}/host/devices/utc_clock.cpp ${CMAKE_SOURCE_DIR}/host/loop/runner.cpp)
skerry_add_fuzz_target(cmdline ${SKERRY_FUZZ_DIR}/cmdline_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/cmdline
  ${CMAKE_SOURCE_DIR}/host/shell/options.cpp ${CMAKE_SOURCE_DIR}/host/panel/panel_controls.cpp
  ${CMAKE_SOURCE_DIR}/host/devices/utc_clock.cpp)
if(TARGET fuzz_cmdline)
  target_link_libraries(fuzz_cmdline PRIVATE Qt6::Core Qt6::Network) # QCommandLineParser, QHostAddress
endif()
