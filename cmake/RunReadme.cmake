# Runs the example runs of one block of a Markdown text and compares what
# the terminal would show with what the text shows; readme_runs() in
# ReadmeRuns.cmake sets it up and describes the form of a block.
#
# Input variables:
#   DIR        the block's folder: expected/ holds steps.cmake and each
#              step's files, run/ is made afresh as the working directory,
#              actual/ takes what each step wrote
#   DOCUMENT   the text's file name, for the reports
#   LAUNCHER   a list put in front of every program, may be empty
#   TIMEOUT    seconds before a program is stopped
#   PROGRAM_<name>  the path of each program the block runs
#   SOURCE_DIR the collection's folder, where ./check runs

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CompareFiles.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/TextLines.cmake")

set(expected "${DIR}/expected")
set(run "${DIR}/run")
set(actual "${DIR}/actual")
file(REMOVE_RECURSE "${run}" "${actual}")
file(MAKE_DIRECTORY "${run}" "${actual}")

# STEP_COUNT is the number of steps; STEP_<n> is the kind of step n (run,
# write or status), the line of its command and, for a run, the program.
include("${expected}/steps.cmake")

# The text's line where the expected output of step n and the actual
# output first part: each expected line's start is listed in <n>.lines,
# and a surplus of actual lines shows after the last.
function(first_difference n out)
  file(READ "${expected}/${n}.lines" starts)
  file(READ "${expected}/${n}.out" want)
  file(READ "${actual}/${n}.out" got)
  foreach(text IN ITEMS want got)
    text_hide("${${text}}" ${text})
    string(REPLACE "\n" "\n;" ${text} "${${text}}")
  endforeach()
  list(LENGTH got got_count)
  set(i 0)
  foreach(line IN LISTS want)
    if(i GREATER_EQUAL got_count)
      break()
    endif()
    list(GET got ${i} other)
    if(NOT line STREQUAL other)
      break()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  list(LENGTH starts known)
  if(i GREATER_EQUAL known)
    math(EXPR i "${known} - 1")
  endif()
  list(GET starts ${i} line)
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(status "none: no program has run")
foreach(n RANGE 1 ${STEP_COUNT})
  list(GET STEP_${n} 0 kind)
  list(GET STEP_${n} 1 line)
  file(READ "${expected}/${n}.command" command)
  set(replay "")
  if(kind STREQUAL "write")
    file(COPY_FILE "${expected}/${n}.input" "${run}/input.dat")
    continue()
  elseif(kind STREQUAL "run")
    list(GET STEP_${n} 2 program)
    # One file for both streams: they interleave as on a terminal.
    execute_process(
      COMMAND ${LAUNCHER} "${PROGRAM_${program}}"
      WORKING_DIRECTORY "${run}"
      INPUT_FILE "${expected}/${n}.stdin"
      OUTPUT_FILE "${actual}/${n}.out"
      ERROR_FILE "${actual}/${n}.out"
      RESULT_VARIABLE status
      TIMEOUT "${TIMEOUT}")
    replay_command(replay "${run}" "${expected}/${n}.stdin" " 2>&1" ${LAUNCHER} "${PROGRAM_${program}}")
  elseif(kind STREQUAL "check")
    # ./check runs from the collection's folder, and works in one of the
    # block's own.
    file(READ "${expected}/${n}.arguments" arguments)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env "CHECK_BUILD=${DIR}/check-build"
        "${SOURCE_DIR}/check" ${arguments}
      WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_FILE "${actual}/${n}.out"
      ERROR_FILE "${actual}/${n}.out"
      RESULT_VARIABLE status)
  else()
    file(WRITE "${actual}/${n}.out" "${status}\n")
  endif()

  set(differs FALSE)
  compare_files("output of ${command}" "${expected}/${n}.out" "${actual}/${n}.out" differs)
  # A program stopped by a signal or at the time limit gives a text, not a
  # number: such a run fails, whether or not the block shows its status.
  set(stopped FALSE)
  if(kind MATCHES "^(run|check)$" AND NOT status MATCHES "^[0-9]+$")
    set(stopped TRUE)
  endif()
  if(differs OR stopped)
    if(replay)
      message("--- command\n${replay}")
    endif()
    # On a line of its own, unwrapped, where editors look for file:line.
    if(differs)
      first_difference(${n} where)
      message("${DOCUMENT}:${where}: \"${command}\" (${DOCUMENT}:${line}) prints other output than ${DOCUMENT} shows")
    endif()
    if(stopped)
      message("${DOCUMENT}:${line}: \"${command}\" did not end with an exit status: ${status}")
    endif()
    message(FATAL_ERROR "${DOCUMENT} and the programs disagree; the output is kept in ${actual}")
  endif()
endforeach()
