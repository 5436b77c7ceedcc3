# SPDX-License-Identifier: MIT
# Fuzz targets. Each target is a source defining LLVMFuzzerTestOneInput.
#
#   skerry_add_fuzz_target(<name> <source> <corpus_dir> <runs> [libFuzzer options...])
#
# always builds fuzz_<name>_replay (any compiler) and registers the ctest
# fuzz_<name>_corpus, which runs every file of <corpus_dir> through it. In the
# fuzz preset (clang, SKERRY_FUZZ=ON, the whole tree compiled with coverage
# and sanitizers) it also builds the libFuzzer program fuzz_<name>, linked
# with the same libraries as the replay, and registers fuzz_<name>_run: the
# corpus, then <runs> inputs in all. Both carry the label fuzz; the target
# fuzzers builds them all.

set(SKERRY_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_custom_target(fuzzers)

set(SKERRY_FUZZ_ACTIVE OFF)
if(SKERRY_FUZZ)
  # The fuzzer sees inside the libraries only when they are compiled with
  # coverage, so the libFuzzer programs are built in a tree compiled so.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_CXX_FLAGS MATCHES "fuzzer-no-link")
    message(FATAL_ERROR "SKERRY_FUZZ needs clang and the whole tree compiled with "
                        "-fsanitize=fuzzer-no-link: use the fuzz preset (cmake --preset fuzz)")
  endif()
  set(SKERRY_FUZZ_ACTIVE ON)
endif()

function(skerry_add_fuzz_target name source corpus_dir runs)
  set(fuzz_options ${ARGN})
  add_executable(fuzz_${name}_replay ${source} ${SKERRY_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE test_support host_shell skerry_warnings)
  add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name}_replay ${corpus_dir})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz)
  add_dependencies(fuzzers fuzz_${name}_replay)

  if(SKERRY_FUZZ_ACTIVE)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE test_support host_shell skerry_warnings)
    add_dependencies(fuzzers fuzz_${name})
    # New inputs go to a scratch folder in the build tree, found crashes
    # beside it; the checked-in corpus is only read.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work/${name})
    file(MAKE_DIRECTORY ${work}/corpus)
    add_test(NAME fuzz_${name}_run
             COMMAND fuzz_${name} -runs=${runs} -artifact_prefix=${work}/ -print_final_stats=1
                     ${fuzz_options} ${work}/corpus ${corpus_dir}
             WORKING_DIRECTORY ${work})
    set_tests_properties(fuzz_${name}_run PROPERTIES LABELS fuzz)
  endif()
endfunction()

# The run counts keep each target near ten seconds on a loaded machine.
skerry_add_fuzz_target(pp ${SKERRY_FUZZ_DIR}/pp_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/pp 40000
  -dict=${SKERRY_FUZZ_DIR}/pp.dict)
skerry_add_fuzz_target(epfd ${SKERRY_FUZZ_DIR}/epfd_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/epfd 100000)
skerry_add_fuzz_target(eeprom ${SKERRY_FUZZ_DIR}/eeprom_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/eeprom 3000
  -max_len=4200)
skerry_add_fuzz_target(control ${SKERRY_FUZZ_DIR}/control_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/control
  50000 -max_len=4200)
skerry_add_fuzz_target(cmdline ${SKERRY_FUZZ_DIR}/cmdline_fuzz.cpp ${SKERRY_FUZZ_DIR}/corpus/cmdline
  20000)
