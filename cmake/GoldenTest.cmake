# golden_test(<program> <case>
#             [RUN <file>] [ARGS <argument>...]
#             [STDIN <text>]
#             [INPUT <text> | INPUT_FILE <file> | INPUT_DIR]
#             [STDOUT <text> | STDOUT_FILE <file> | STDOUT_FULL]
#             [STDERR <text> | STDERR_FILE <file>]
#             [STATUS <code>])
#
# Adds the test <program>.<case>: the program runs once in a fresh, empty
# working directory with STDIN as its standard input (empty when not given)
# and its standard output, standard error and exit status are compared byte
# for byte with STDOUT, STDERR and STATUS (empty, empty and 0 when not
# given).
#
# RUN names a file to run, as it stands and with no launcher, in place of
# the program <program>; ARGS are its command-line arguments.
# INPUT writes its text to "input.dat" in that directory, INPUT_FILE copies
# a file there, INPUT_DIR puts a directory by that name in its place.
# STDOUT_FILE and STDERR_FILE name files holding the expected output.
# STDOUT_FULL sends standard output to /dev/full, where every write fails,
# and leaves it uncompared; where /dev/full does not exist, the case is
# reported as skipped. Relative file names are taken from the calling
# folder's golden/ folder.
#
# GOLDEN_LAUNCHER, a list, is put in front of the program (valgrind, an
# emulator); it defaults to CMAKE_CROSSCOMPILING_EMULATOR. GOLDEN_TIMEOUT
# bounds each case in seconds. GOLDEN_PROGRAM_DIR, when set, names a folder
# of programs that the cases run instead of the build's own, such as the
# contents of an unpacked package.

# Only a cross build has an emulator.
set(_golden_emulator "")
if(DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(_golden_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()
set(GOLDEN_LAUNCHER "${_golden_emulator}" CACHE STRING
  "Command put in front of every program the golden tests run")
set(GOLDEN_TIMEOUT 10 CACHE STRING "Seconds each golden test may run")
set(GOLDEN_PROGRAM_DIR "" CACHE PATH
  "Folder of installed programs to test instead of the build's own (empty: the build's)")

# golden_program(<program> <out>): the path by which the tests run <program>.
function(golden_program program out)
  if(GOLDEN_PROGRAM_DIR)
    set(${out} "${GOLDEN_PROGRAM_DIR}/${program}" PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${program}>" PARENT_SCOPE)
  endif()
endfunction()

set(_golden_runner "${CMAKE_CURRENT_LIST_DIR}/RunGolden.cmake")

function(golden_test program case)
  cmake_parse_arguments(PARSE_ARGV 2 arg
    "INPUT_DIR;STDOUT_FULL"
    "RUN;STDIN;INPUT;INPUT_FILE;STDOUT;STDOUT_FILE;STDERR;STDERR_FILE;STATUS"
    "ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "golden_test(${program} ${case}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  set(name "${program}.${case}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/golden/${name}")
  set(golden "${CMAKE_CURRENT_SOURCE_DIR}/golden")

  # Inline texts become files, so the runner only ever compares files.
  file(WRITE "${dir}/expected/stdin" "${arg_STDIN}")
  file(WRITE "${dir}/expected/stdout" "${arg_STDOUT}")
  file(WRITE "${dir}/expected/stderr" "${arg_STDERR}")
  set(stdout "${dir}/expected/stdout")
  set(full "")
  if(DEFINED arg_STDOUT_FILE)
    cmake_path(ABSOLUTE_PATH arg_STDOUT_FILE BASE_DIRECTORY "${golden}" OUTPUT_VARIABLE stdout)
  elseif(arg_STDOUT_FULL)
    set(full 1)
  endif()
  set(stderr "${dir}/expected/stderr")
  if(DEFINED arg_STDERR_FILE)
    cmake_path(ABSOLUTE_PATH arg_STDERR_FILE BASE_DIRECTORY "${golden}" OUTPUT_VARIABLE stderr)
  endif()

  # INPUT "" (an empty input.dat) leaves arg_INPUT undefined, so look for
  # the keyword itself.
  set(input "")
  if(DEFINED arg_INPUT OR "INPUT" IN_LIST ARGN)
    file(WRITE "${dir}/expected/input.dat" "${arg_INPUT}")
    set(input "${dir}/expected/input.dat")
  elseif(DEFINED arg_INPUT_FILE)
    cmake_path(ABSOLUTE_PATH arg_INPUT_FILE BASE_DIRECTORY "${golden}" OUTPUT_VARIABLE input)
  elseif(arg_INPUT_DIR)
    set(input "DIRECTORY")
  endif()

  set(status 0)
  if(DEFINED arg_STATUS)
    set(status "${arg_STATUS}")
  endif()

  set(launcher "${GOLDEN_LAUNCHER}")
  if(DEFINED arg_RUN)
    set(path "${arg_RUN}")
    set(launcher "")
  else()
    golden_program(${program} path)
  endif()
  add_test(NAME "${name}"
    COMMAND "${CMAKE_COMMAND}"
      "-DPROGRAM=${path}"
      "-DARGS=${arg_ARGS}"
      "-DLAUNCHER=${launcher}"
      "-DDIR=${dir}"
      "-DSTDIN=${dir}/expected/stdin"
      "-DINPUT=${input}"
      "-DEXPECTED_STDOUT=${stdout}"
      "-DSTDOUT_FULL=${full}"
      "-DEXPECTED_STDERR=${stderr}"
      "-DEXPECTED_STATUS=${status}"
      "-DTIMEOUT=${GOLDEN_TIMEOUT}"
      -P "${_golden_runner}")
  # The runner's own timeout fires first and reports; this one is a backstop.
  math(EXPR backstop "${GOLDEN_TIMEOUT} + 30")
  set_tests_properties("${name}" PROPERTIES TIMEOUT "${backstop}")
  if(full)
    # Where /dev/full is missing the runner says so instead of running.
    set_tests_properties("${name}" PROPERTIES SKIP_REGULAR_EXPRESSION "^Skipped: /dev/full")
  endif()
endfunction()
