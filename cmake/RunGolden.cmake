# Runs one golden test case; golden_test() in GoldenTest.cmake sets it up.
#
# Input variables:
#   PROGRAM          the program to run, ARGS its arguments
#   LAUNCHER         a list put in front of PROGRAM, may be empty
#   DIR              the case's folder: run/ is made afresh as the working
#                    directory, actual/ takes what the program wrote
#   STDIN            file fed to standard input
#   INPUT            file copied to run/input.dat, DIRECTORY for a folder of
#                    that name, empty for none
#   EXPECTED_STDOUT, EXPECTED_STDERR, EXPECTED_STATUS
#   STDOUT_FULL      when true, standard output goes to /dev/full and is not
#                    compared
#   TIMEOUT          seconds before the program is stopped

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CompareFiles.cmake")

set(run "${DIR}/run")
set(actual "${DIR}/actual")
file(REMOVE_RECURSE "${run}" "${actual}")
file(MAKE_DIRECTORY "${run}" "${actual}")

if(INPUT STREQUAL "DIRECTORY")
  file(MAKE_DIRECTORY "${run}/input.dat")
elseif(INPUT)
  file(COPY_FILE "${INPUT}" "${run}/input.dat")
endif()

set(stdout "${actual}/stdout")
if(STDOUT_FULL)
  # Without /dev/full there is no file whose every write fails: the case
  # cannot be run, and writing to a /dev/full of our own making would test
  # nothing. golden_test() marks this text as a skip.
  if(NOT EXISTS "/dev/full")
    message("Skipped: /dev/full does not exist here, so standard output cannot be made to fail.")
    return()
  endif()
  set(stdout "/dev/full")
endif()

# OUTPUT_FILE and ERROR_FILE keep every byte the program writes.
execute_process(
  COMMAND ${LAUNCHER} "${PROGRAM}" ${ARGS}
  WORKING_DIRECTORY "${run}"
  INPUT_FILE "${STDIN}"
  OUTPUT_FILE "${stdout}"
  ERROR_FILE "${actual}/stderr"
  RESULT_VARIABLE status
  TIMEOUT "${TIMEOUT}")

set(failed FALSE)
if(NOT STDOUT_FULL)
  compare_files(stdout "${EXPECTED_STDOUT}" "${actual}/stdout" failed)
endif()
compare_files(stderr "${EXPECTED_STDERR}" "${actual}/stderr" failed)

# Compared as strings: a timeout or a signal gives a text, not a number.
if(NOT status STREQUAL EXPECTED_STATUS)
  message("exit status differs:\n--- expected\n${EXPECTED_STATUS}\n--- actual\n${status}")
  set(failed TRUE)
endif()

if(failed)
  # The command as it ran, to paste into a shell: run/ keeps its input.dat.
  set(redirect "")
  if(STDOUT_FULL)
    set(redirect " >/dev/full")
  endif()
  replay_command(command "${run}" "${STDIN}" "${redirect}" ${LAUNCHER} "${PROGRAM}" ${ARGS})
  message("--- command\n${command}")
  message(FATAL_ERROR "${PROGRAM} did not behave as expected; its output is kept in ${actual}")
endif()
