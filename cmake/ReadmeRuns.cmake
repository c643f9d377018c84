# readme_runs(<file>)
#
# Makes every example run that <file> (a Markdown text) shows a test, so
# that the text and the programs cannot drift apart. A run is a fenced
# block whose info string is "console":
#
#   ```console
#   $ echo 1 1 300 310 5 > input.dat
#   $ ./gastable
#   Printing of pressure as a function of temperature
#   ...
#   $ echo $?
#   0
#   ```
#
# A line that begins with "$ " is a command; the lines under it, up to the
# next command or the end of the block, are what a terminal shows for it:
# standard output and standard error as they interleave. Three commands
# are understood, and any other stops the configuration, naming its line:
#
#   ./<program>                runs a program of the build (add_program)
#   echo <words> > input.dat   writes the words, one blank between each,
#                              and a line end to input.dat
#   echo $?                    shows the last program's exit status
#
# What the user types at the prompts stands in an HTML comment right above
# the block, one entry a line; it is the standard input of the block's one
# program run:
#
#   <!-- typed:
#   1.5
#   2
#   -->
#
# A terminal echoes each entry after its prompt, so the run shows it at the
# end of a line. Taken in order, each entry is cut from the end of the
# first line that ends with it, together with that line's end; the rest is
# what the program writes. A run without such a comment gets an empty
# standard input, as if Ctrl-D were pressed at its first prompt.
#
# Each block becomes the test <file name>:<line of its first command>. It
# runs in build/<preset>/readme/<that name>/run/, fresh and empty, under
# GOLDEN_LAUNCHER and with GOLDEN_TIMEOUT for each program (GoldenTest.cmake
# sets both); RunReadme.cmake runs it. The expected output of each step
# lies in expected/, what was written in actual/.

set(_readme_runner "${CMAKE_CURRENT_LIST_DIR}/RunReadme.cmake")

# Lists split at ";" and treat brackets specially, and Markdown holds both:
# while a text is handled as a list of lines, these characters stand in.
string(ASCII 1 _readme_semicolon)
string(ASCII 2 _readme_open)
string(ASCII 3 _readme_close)

function(_readme_hide text out)
  string(REPLACE ";" "${_readme_semicolon}" text "${text}")
  string(REPLACE "[" "${_readme_open}" text "${text}")
  string(REPLACE "]" "${_readme_close}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_readme_show text out)
  string(REPLACE "${_readme_semicolon}" ";" text "${text}")
  string(REPLACE "${_readme_open}" "[" text "${text}")
  string(REPLACE "${_readme_close}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the expected files of one command of a block: <step>.command,
# <step>.out (the output as the program writes it), <step>.lines (the
# README line on which each line of that output begins, and then the line
# after the run) and, for a program, <step>.stdin. Appends the step to the
# caller's steps_file, and the program to its programs list.
function(_readme_step)
  set(where "${name}:${command_line}")
  _readme_show("${command}" shown_command)
  file(WRITE "${expected}/${step}.command" "${shown_command}")
  list(LENGTH outputs count)
  math(EXPR after "${command_line} + ${count} + 1")

  if(command MATCHES "^\\./([A-Za-z0-9_]+)$")
    set(program "${CMAKE_MATCH_1}")
    if(NOT program IN_LIST all_programs)
      message(FATAL_ERROR "${where}: ${program} is not a program of this build.")
    endif()
    if(program_runs GREATER 0 AND NOT typed STREQUAL "")
      message(FATAL_ERROR "${where}: a block with typed entries may run one program only.")
    endif()
    math(EXPR program_runs "${program_runs} + 1")
    set(kind run)
    list(APPEND programs "${program}")
  elseif(command STREQUAL "echo $?")
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${where}: echo $? shows one line, the exit status.")
    endif()
    set(kind status)
  elseif(command MATCHES "^echo ([-+.,:=/%@A-Za-z0-9_]+( [-+.,:=/%@A-Za-z0-9_]+)*) > input\\.dat$")
    if(count GREATER 0)
      message(FATAL_ERROR "${where}: writing input.dat shows no output.")
    endif()
    file(WRITE "${expected}/${step}.input" "${CMAKE_MATCH_1}\n")
    set(kind write)
  else()
    message(FATAL_ERROR
      "${where}: the test suite cannot run \"${shown_command}\". A run may use "
      "./<program>, echo <words> > input.dat and echo $? (cmake/ReadmeRuns.cmake).")
  endif()

  # The expected output, with the typed entries cut out of it.
  set(text "")
  set(starts "")
  set(line_start TRUE)
  set(remaining "${typed}")
  foreach(line number IN ZIP_LISTS outputs numbers)
    string(SUBSTRING "${line}" 1 -1 line)
    if(line_start)
      list(APPEND starts ${number})
    endif()
    set(cut FALSE)
    if(kind STREQUAL "run" AND NOT remaining STREQUAL "")
      list(GET remaining 0 entry)
      string(LENGTH "${line}" line_length)
      string(LENGTH "${entry}" entry_length)
      if(line_length GREATER_EQUAL entry_length)
        math(EXPR prompt_length "${line_length} - ${entry_length}")
        string(SUBSTRING "${line}" ${prompt_length} -1 tail)
        if(tail STREQUAL entry)
          string(SUBSTRING "${line}" 0 ${prompt_length} line)
          list(REMOVE_AT remaining 0)
          set(cut TRUE)
        endif()
      endif()
    endif()
    if(cut)
      string(APPEND text "${line}")
      set(line_start FALSE)
    else()
      string(APPEND text "${line}\n")
      set(line_start TRUE)
    endif()
  endforeach()
  if(kind STREQUAL "run")
    if(NOT remaining STREQUAL "")
      list(GET remaining 0 entry)
      _readme_show("${entry}" entry)
      message(FATAL_ERROR "${where}: the typed entry \"${entry}\" ends no line of the run.")
    endif()
    set(stdin "")
    foreach(entry IN LISTS typed)
      string(APPEND stdin "${entry}\n")
    endforeach()
    _readme_show("${stdin}" stdin)
    file(WRITE "${expected}/${step}.stdin" "${stdin}")
  endif()
  _readme_show("${text}" text)
  file(WRITE "${expected}/${step}.out" "${text}")
  list(APPEND starts ${after})
  file(WRITE "${expected}/${step}.lines" "${starts}")
  file(APPEND "${steps_file}" "set(STEP_${step} ${kind} ${command_line} ${program})\n")

  set(program_runs ${program_runs} PARENT_SCOPE)
  set(programs "${programs}" PARENT_SCOPE)
endfunction()

# Adds the test of one block, whose steps are written.
function(_readme_test)
  set(test "${name}:${first_line}")
  if(program_runs EQUAL 0 AND NOT typed STREQUAL "")
    message(FATAL_ERROR "${test}: typed entries, but no program runs.")
  endif()
  list(REMOVE_DUPLICATES programs)
  set(paths "")
  foreach(program IN LISTS programs)
    golden_program(${program} path)
    list(APPEND paths "-DPROGRAM_${program}=${path}")
  endforeach()
  file(APPEND "${steps_file}" "set(STEP_COUNT ${step})\n")
  add_test(NAME "${test}"
    COMMAND "${CMAKE_COMMAND}"
      "-DDIR=${dir}"
      "-DDOCUMENT=${name}"
      "-DLAUNCHER=${GOLDEN_LAUNCHER}"
      "-DTIMEOUT=${GOLDEN_TIMEOUT}"
      ${paths}
      -P "${_readme_runner}")
  math(EXPR backstop "${GOLDEN_TIMEOUT} * (${program_runs} + 1) + 30")
  set_tests_properties("${test}" PROPERTIES TIMEOUT "${backstop}")
endfunction()

function(readme_runs file)
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  cmake_path(GET file FILENAME name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  get_property(all_programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
  set(root "${CMAKE_CURRENT_BINARY_DIR}/readme")
  file(GLOB stale LIST_DIRECTORIES TRUE "${root}/${name}:*")
  if(stale)
    file(REMOVE_RECURSE ${stale})
  endif()

  file(READ "${file}" text)
  _readme_hide("${text}" text)
  string(REPLACE "\n" ";" lines "${text}")

  # outside: prose; fence: another fenced block; typed: inside the typed
  # comment; console: inside a run block.
  set(mode outside)
  set(number 0)
  set(typed "")
  set(typed_end 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(mode STREQUAL "typed")
      if(line STREQUAL "-->")
        set(mode outside)
        set(typed_end ${number})
      elseif(line STREQUAL "")
        message(FATAL_ERROR "${name}:${number}: a typed entry cannot be empty.")
      else()
        list(APPEND typed "${line}")
      endif()
    elseif(mode STREQUAL "fence")
      if(line MATCHES "^```")
        set(mode outside)
      endif()
    elseif(mode STREQUAL "console")
      set(next "")
      if(line MATCHES "^\\$ (.*)$")
        set(next "${CMAKE_MATCH_1}")
      endif()
      if(NOT next STREQUAL "" OR line STREQUAL "```")
        if(step GREATER 0)
          _readme_step()
        elseif(next STREQUAL "")
          message(FATAL_ERROR "${name}:${number}: a console block without a command.")
        endif()
        if(line STREQUAL "```")
          _readme_test()
          set(mode outside)
          set(typed "")
          continue()
        endif()
        math(EXPR step "${step} + 1")
        set(command "${next}")
        set(command_line ${number})
        if(step EQUAL 1)
          set(first_line ${number})
          set(dir "${root}/${name}:${number}")
          set(expected "${dir}/expected")
          set(steps_file "${expected}/steps.cmake")
          file(WRITE "${steps_file}" "")
        endif()
        set(outputs "")
        set(numbers "")
      elseif(step EQUAL 0)
        message(FATAL_ERROR "${name}:${number}: a console block begins with a command, \"$ \".")
      else()
        # Marked, so that an empty line is an element of its own.
        list(APPEND outputs "|${line}")
        list(APPEND numbers ${number})
      endif()
    elseif(line STREQUAL "<!-- typed:")
      set(mode typed)
      set(typed "")
    elseif(line STREQUAL "```console")
      set(mode console)
      set(step 0)
      set(programs "")
      set(program_runs 0)
    elseif(line MATCHES "^```")
      set(mode fence)
    elseif(NOT typed STREQUAL "" AND NOT line STREQUAL "")
      message(FATAL_ERROR "${name}:${typed_end}: typed entries stand right above a console block.")
    endif()
  endforeach()
  if(NOT mode STREQUAL "outside")
    message(FATAL_ERROR "${name}: a block or comment is not closed at the end.")
  endif()
endfunction()
