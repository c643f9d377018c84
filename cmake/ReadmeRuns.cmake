# readme_runs(<file>)
#
# Makes every example run that <file> (a Markdown text) shows a test, so
# that the text and the programs cannot drift apart: each run of a program
# or of ./check in a fenced "console" block. readme_runs.py, beside this
# file, reads the text and describes its form in full; a text that breaks
# it stops the configuration, naming the text's line.
#
# Each run is a golden case, the test <file name>:<line of its command>,
# whose expected/ folder the parser writes in <build>/readme/<that name>/.
# A program runs in a fresh, empty folder under GOLDEN_LAUNCHER, and each
# run of one is also a case of that program for ./check
# (<build>/cases.tsv). ./check runs with a build folder of its own, which
# it removes when it ends.

find_package(Python3 3.6 COMPONENTS Interpreter REQUIRED)
set(_readme_parser "${CMAKE_CURRENT_LIST_DIR}/readme_runs.py")
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _readme_collection)

# The cases of the runs, as the calls that the parser writes make them,
# within readme_runs(), whose root they take:
#
# _readme_program_run(<test> <program> <input> <description> <typed entry>...)
#
# The case of a run of <program>, whose expected/ folder the parser wrote
# in ${root}/<test>: given the typed entries and <input> as input.dat
# ("<none>" for none), described by <description> for ./check.
function(_readme_program_run test program input description)
  set(dir "${root}/${test}")
  golden_program(${program} path)
  golden_add_case("${test}" "${dir}" ${GOLDEN_TIMEOUT} ${GOLDEN_LAUNCHER} "${path}")

  # The entries one by one: ${ARGN} would split an entry at a ";".
  set(stdin "")
  if(ARGC GREATER 4)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 4 ${last})
      string(APPEND stdin "${ARGV${i}}\n")
    endforeach()
  endif()
  golden_group(${program} "${stdin}" "${input}" group)
  set_property(GLOBAL APPEND_STRING PROPERTY GOLDEN_CASES
    "${program}\t${group}\t${test}\t${dir}/expected\t${description}\n")
endfunction()

# _readme_check_run(<test> <argument>...)
#
# The case of a run of ./check with <argument>s, whose expected/ folder
# the parser wrote in ${root}/<test>.
function(_readme_check_run test)
  # ./check runs from the collection's folder, without the settings of
  # the run-case that runs it, on the cases that this build wrote, and
  # works in a build folder of the run's own, which is removed when it
  # ends.
  golden_add_case("${test}" "${root}/${test}" 570
    sh -c [=[
unset CASE_TIMEOUT CASE_REPLAY
build=$PWD/check-build
cd "$1" || exit 2
cases=$2
shift 2
CHECK_BUILD=$build CHECK_CASES=$cases ./check "$@"
status=$?
rm -rf "$build"
exit $status
]=]
    sh "${_readme_collection}" "${PROJECT_BINARY_DIR}/check-cases" ${ARGN})
  # Where it cannot confine the programs it runs, ./check refuses to run
  # them, and says so: the run cannot be judged there. Where no control
  # group can be made, it says that too, in a line that the text does not
  # show.
  set_tests_properties("${test}" PROPERTIES
    SKIP_REGULAR_EXPRESSION "the programs cannot be confined here|no control group could be made here")
endfunction()

function(readme_runs file)
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  cmake_path(GET file FILENAME name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}" "${_readme_parser}")
  set(root "${CMAKE_CURRENT_BINARY_DIR}/readme")
  file(GLOB stale LIST_DIRECTORIES TRUE "${root}/${name}:*")
  if(stale)
    file(REMOVE_RECURSE ${stale})
  endif()

  # The parser writes the cases' folders, and a call a case.
  set(calls "${root}/${name}.cmake")
  file(MAKE_DIRECTORY "${root}")
  get_property(programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" -B "${_readme_parser}" "${file}" "${root}" "${calls}" ${programs}
    RESULT_VARIABLE status
    ERROR_VARIABLE refusal)
  if(NOT status EQUAL 0)
    string(STRIP "${refusal}" refusal)
    if(refusal STREQUAL "")
      set(refusal "${_readme_parser} failed on ${file}: ${status}")
    endif()
    message(FATAL_ERROR "${refusal}")
  endif()
  include("${calls}")
endfunction()
