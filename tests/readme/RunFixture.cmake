# Runs one case of the README runner's own: configures the project of one
# Markdown fixture's runs, then checks that configuring stopped where it
# should, or that the runs it made pass and fail as they should.
# readme_runner_case() in CMakeLists.txt sets it up.
#
# Input variables:
#   FIXTURE      the Markdown fixture
#   PROJECT      the project that runs it (project/)
#   WORK         the case's build folder, made afresh
#   GENERATOR    the generator to configure it with
#   MODULES      the project's cmake/ folder
#   PROGRAM_DIR  the folder of the programs; PROGRAMS their names
#   LAUNCHER, TIMEOUT  as GOLDEN_LAUNCHER and GOLDEN_TIMEOUT
#   REFUSED      <line>;<text>, or empty
#   PASSES       the lines of the runs that pass
#   FAILS        <line>:<reported line> of each run that fails

cmake_minimum_required(VERSION 3.25)
cmake_path(GET FIXTURE FILENAME document)
set(failures "")

macro(fail text)
  string(APPEND failures "${text}\n")
endmacro()

# The text with every run of white space made one blank.
function(one_blank text out)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${PROJECT}" -B "${WORK}" -G "${GENERATOR}"
    "-DMODULES=${MODULES}" "-DREADME=${FIXTURE}" "-DPROGRAMS=${PROGRAMS}"
    "-DGOLDEN_PROGRAM_DIR=${PROGRAM_DIR}" "-DGOLDEN_LAUNCHER=${LAUNCHER}"
    "-DGOLDEN_TIMEOUT=${TIMEOUT}"
  RESULT_VARIABLE configured
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(REFUSED)
  list(POP_FRONT REFUSED line)
  one_blank("${document}:${line}: ${REFUSED}" wanted)
  one_blank("${output}" said)
  if(configured EQUAL 0)
    fail("configuring succeeded, but should have stopped with: ${wanted}")
  else()
    string(FIND "${said}" "${wanted}" at)
    if(at EQUAL -1)
      fail("configuring stopped, but not with: ${wanted}")
    endif()
  endif()
  if(failures)
    message(FATAL_ERROR "${failures}--- configuring said\n${output}")
  endif()
  return()
endif()

if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring failed:\n${output}")
endif()

# The tests made, in the order of the text, against the tests wanted.
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}" -N
  OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" made "${listing}")
list(TRANSFORM made REPLACE "^Test +#[0-9]+: " "")
set(lines ${PASSES})
foreach(pair IN LISTS FAILS)
  string(REGEX MATCH "^[0-9]+" line "${pair}")
  list(APPEND lines ${line})
endforeach()
list(SORT lines COMPARE NATURAL)
list(TRANSFORM lines PREPEND "${document}:" OUTPUT_VARIABLE wanted)
if(NOT made STREQUAL wanted)
  fail("the runs made are \"${made}\", not \"${wanted}\"")
endif()

# run_one(<line> <output-var> <status-var>): runs the test of the run on
# that line alone.
function(run_one line output_var status_var)
  string(REPLACE "." "\\." name "${document}:${line}")
  execute_process(
    COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}" -R "^${name}$"
      --no-tests=error --output-on-failure
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(${output_var} "${output}" PARENT_SCOPE)
  set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS PASSES)
  run_one(${line} output status)
  if(NOT status EQUAL 0)
    fail("${document}:${line} should pass, but fails:\n${output}")
  endif()
endforeach()
foreach(pair IN LISTS FAILS)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 line)
  list(GET pair 1 reported)
  run_one(${line} output status)
  string(REPLACE "." "\\." report "${document}:${reported}: ")
  if(status EQUAL 0)
    fail("${document}:${line} should fail, but passes")
  elseif(NOT output MATCHES "(^|\n)${report}")
    fail("${document}:${line} fails, but its report does not name ${document}:${reported}:\n${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
