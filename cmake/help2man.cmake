# SPDX-License-Identifier: MIT
# Runs help2man on one program (cmake -P): the page comes from the program's
# own --help and --version, so it says what the program does.
#   PROGRAM   the built program        NAME      its one-line description
#   INCLUDE   the .h2m of extra sections OUTPUT  the page to write, gzipped
#                                                  (as Debian keeps pages)
#   VERSION   the version to show if the program has no --version
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(command "${PROGRAM}" NAME)
# Started by its bare name (from PATH), a program's usage line names it so.
set(ENV{PATH} "${dir}:$ENV{PATH}")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{QT_QPA_PLATFORM} "offscreen")
execute_process(COMMAND "${command}" --version RESULT_VARIABLE has_version OUTPUT_QUIET ERROR_QUIET)
set(version_args)
if(NOT has_version EQUAL 0)
  set(version_args "--version-string=${VERSION}")
endif()
execute_process(
  COMMAND help2man --no-info --section=1 "--name=${NAME}" "--include=${INCLUDE}"
          ${version_args} "--output=${OUTPUT}.tmp" "${command}"
  RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "help2man could not make ${OUTPUT} from ${command} --help")
endif()
# -n: no name or time in the header, so the same page gives the same bytes.
execute_process(COMMAND gzip -9n -c "${OUTPUT}.tmp" OUTPUT_FILE "${OUTPUT}.gz.tmp"
                RESULT_VARIABLE failed)
file(REMOVE "${OUTPUT}.tmp")
if(failed)
  file(REMOVE "${OUTPUT}.gz.tmp")
  message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.gz.tmp" "${OUTPUT}")
