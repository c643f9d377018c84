# golden_test(<program> <case>
#             [DESCRIPTION <text>] [GROUP exercise|sound|rounding]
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
# given). checker/run-case runs it.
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
# A case with a DESCRIPTION, one line on the situation it tests ("a zero
# volume is refused"), is also a case that ./check runs against a
# learner's program. Its GROUP says why the case exists: exercise (the
# default) for what the exercise itself asks, sound for an answer to bad
# input that the collection adds, rounding for an input that sits on a
# rounding edge on purpose, which a correct program with another order of
# operations fails.
#
# GOLDEN_LAUNCHER, a list, is put in front of the program (valgrind, an
# emulator); it defaults to CMAKE_CROSSCOMPILING_EMULATOR. GOLDEN_TIMEOUT
# bounds each case in seconds. GOLDEN_PROGRAM_DIR, when set, names a folder
# of programs that the cases run instead of the build's own, such as the
# contents of an unpacked package.
#
# Every case that ./check runs is a line of <build>/cases.tsv, which
# golden_write_cases() writes: program, group, case, expected-data folder
# and description, separated by tabs.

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

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _golden_collection)
set(_golden_runner "${_golden_collection}/checker/run-case")
set_property(GLOBAL PROPERTY GOLDEN_CASES "")

# golden_group(<program> <stdin> <input> <out>): the group of the case of
# <program> that has that standard input and input.dat (<input> is its
# text, "<folder>" for a folder, "<none>" for none), or exercise when there
# is none, so that a run which README.md shows joins the group of the
# golden case that gives the program the same input.
function(golden_group program stdin input out)
  string(SHA1 key "${stdin}|${input}")
  get_property(group GLOBAL PROPERTY GOLDEN_GROUP_${program}_${key})
  if(NOT group)
    set(group exercise)
  endif()
  set(${out} ${group} PARENT_SCOPE)
endfunction()

function(golden_test program case)
  cmake_parse_arguments(PARSE_ARGV 2 arg
    "INPUT_DIR;STDOUT_FULL"
    "DESCRIPTION;GROUP;RUN;STDIN;INPUT;INPUT_FILE;STDOUT;STDOUT_FILE;STDERR;STDERR_FILE;STATUS"
    "ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "golden_test(${program} ${case}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_GROUP)
    set(arg_GROUP exercise)
  endif()
  if(NOT arg_GROUP MATCHES "^(exercise|sound|rounding)$")
    message(FATAL_ERROR "golden_test(${program} ${case}): GROUP is exercise, sound or rounding, not ${arg_GROUP}")
  endif()

  set(name "${program}.${case}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/golden/${name}")
  set(expected "${dir}/expected")
  set(golden "${CMAKE_CURRENT_SOURCE_DIR}/golden")

  # The case as data, a file for each part, which the runner compares.
  file(REMOVE_RECURSE "${expected}")
  file(WRITE "${expected}/stdin" "${arg_STDIN}")
  # Each output from its file in golden/, or from its text.
  foreach(stream IN ITEMS stdout stderr)
    string(TOUPPER "${stream}" keyword)
    if(DEFINED arg_${keyword}_FILE)
      cmake_path(ABSOLUTE_PATH arg_${keyword}_FILE BASE_DIRECTORY "${golden}" OUTPUT_VARIABLE file)
      configure_file("${file}" "${expected}/${stream}" COPYONLY)
    else()
      file(WRITE "${expected}/${stream}" "${arg_${keyword}}")
    endif()
  endforeach()
  if(arg_STDOUT_FULL)
    file(WRITE "${expected}/stdout-full" "")
  endif()

  # INPUT "" (an empty input.dat) leaves arg_INPUT undefined, so look for
  # the keyword itself.
  set(input "<none>")
  if(DEFINED arg_INPUT OR "INPUT" IN_LIST ARGN)
    file(WRITE "${expected}/input.dat" "${arg_INPUT}")
    set(input "${arg_INPUT}")
  elseif(DEFINED arg_INPUT_FILE)
    cmake_path(ABSOLUTE_PATH arg_INPUT_FILE BASE_DIRECTORY "${golden}" OUTPUT_VARIABLE input_file)
    configure_file("${input_file}" "${expected}/input.dat" COPYONLY)
    file(READ "${input_file}" input)
  elseif(arg_INPUT_DIR)
    file(MAKE_DIRECTORY "${expected}/input.dat")
    set(input "<folder>")
  endif()
  # Cases that differ in how the output is taken (/dev/full) may share an
  # input: what the exercise asks comes first.
  string(SHA1 key "${arg_STDIN}|${input}")
  get_property(known GLOBAL PROPERTY GOLDEN_GROUP_${program}_${key})
  if(NOT known OR arg_GROUP STREQUAL "exercise")
    set_property(GLOBAL PROPERTY GOLDEN_GROUP_${program}_${key} ${arg_GROUP})
  endif()

  set(status 0)
  if(DEFINED arg_STATUS)
    set(status "${arg_STATUS}")
  endif()
  file(WRITE "${expected}/status" "${status}\n")

  if(DEFINED arg_DESCRIPTION)
    set_property(GLOBAL APPEND_STRING PROPERTY GOLDEN_CASES
      "${program}\t${arg_GROUP}\t${case}\t${expected}\t${arg_DESCRIPTION}\n")
  endif()

  set(command ${GOLDEN_LAUNCHER})
  if(DEFINED arg_RUN)
    set(command "${arg_RUN}")
  else()
    golden_program(${program} path)
    list(APPEND command "${path}")
  endif()
  golden_add_case("${name}" "${dir}" "${GOLDEN_TIMEOUT}" ${command} ${arg_ARGS})
  if(arg_STDOUT_FULL)
    # Where /dev/full is missing the runner says so instead of running.
    set_tests_properties("${name}" PROPERTIES SKIP_REGULAR_EXPRESSION "^Skipped: /dev/full")
  endif()
endfunction()

# golden_add_case(<test> <dir> <timeout> <command>...): the test <test>,
# which runs the case whose data lies in <dir>/expected/ in <dir>, with
# <command> as its program, stopped after <timeout> seconds.
function(golden_add_case test dir timeout)
  add_test(NAME "${test}" COMMAND "${_golden_runner}" "${dir}/expected" "${dir}" ${ARGN})
  # The runner's own timeout fires first and reports; this one is a backstop.
  math(EXPR backstop "${timeout} + 30")
  set_tests_properties("${test}" PROPERTIES
    TIMEOUT "${backstop}"
    ENVIRONMENT "CASE_TIMEOUT=${timeout};CASE_REPLAY=1")
endfunction()

# golden_write_cases(): writes <build>/cases.tsv, once every case is known.
function(golden_write_cases)
  get_property(cases GLOBAL PROPERTY GOLDEN_CASES)
  file(WRITE "${PROJECT_BINARY_DIR}/cases.tsv" "${cases}")
endfunction()
