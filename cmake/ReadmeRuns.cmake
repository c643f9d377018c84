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
# Fences are read as CommonMark reads them: three or more backticks or
# tildes, closed by a fence of the same character at least as long; the
# info string's first word names the block's kind. A fence may be
# indented (as in a list item), and the block's lines lose that much
# indentation. Nothing that looks like a run is passed over in silence: a
# line beginning with "$ " anywhere but in a console block (in another
# fenced block, an indented code block, a quote or prose, after any
# indentation), a fenced block in a quote, and a block left open at the
# end each stop the configuration, naming their line.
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
# standard input, as if Ctrl-D were pressed at its first prompt. A comment
# without entries, a second comment for one block, and entries that no
# console block follows each stop the configuration.
#
# Each block becomes the test <file name>:<line of its first command>. It
# runs in <build>/readme/<that name>/run/, fresh and empty, under
# GOLDEN_LAUNCHER and with GOLDEN_TIMEOUT for each program, and runs the
# programs golden_program() names (GoldenTest.cmake); RunReadme.cmake runs
# it. The expected output of each step lies in expected/, what was written
# in actual/.

include("${CMAKE_CURRENT_LIST_DIR}/TextLines.cmake")
set(_readme_runner "${CMAKE_CURRENT_LIST_DIR}/RunReadme.cmake")

# _readme_fence(<line> <prefix>): when <line> opens a fenced block, sets
# <prefix>_marker to its fence (the run of backticks or tildes),
# <prefix>_indent to the length of the indentation before it and
# <prefix>_kind to the info string's first word; otherwise sets
# <prefix>_marker to "".
function(_readme_fence line prefix)
  set(marker "")
  set(indent 0)
  set(kind "")
  if(line MATCHES "^([ \t]*)(```+|~~~+)(.*)$")
    set(space "${CMAKE_MATCH_1}")
    set(fence "${CMAKE_MATCH_2}")
    set(info "${CMAKE_MATCH_3}")
    # After backticks, an info string with a backtick makes the line
    # inline code, not a fence.
    if(NOT (fence MATCHES "^`" AND info MATCHES "`"))
      set(marker "${fence}")
      string(LENGTH "${space}" indent)
      string(STRIP "${info}" info)
      string(REGEX MATCH "^[^ \t]*" kind "${info}")
    endif()
  endif()
  set(${prefix}_marker "${marker}" PARENT_SCOPE)
  set(${prefix}_indent ${indent} PARENT_SCOPE)
  set(${prefix}_kind "${kind}" PARENT_SCOPE)
endfunction()

# _readme_closes(<line> <marker> <out>): sets <out> to TRUE when <line>
# closes the block that <marker> opened: a fence of the same character, at
# least as long, with nothing after it but blanks.
function(_readme_closes line marker out)
  set(closes FALSE)
  string(SUBSTRING "${marker}" 0 1 char)
  if(line MATCHES "^[ \t]*(${char}${char}${char}+)[ \t]*$")
    string(LENGTH "${CMAKE_MATCH_1}" length)
    string(LENGTH "${marker}" needed)
    if(length GREATER_EQUAL needed)
      set(closes TRUE)
    endif()
  endif()
  set(${out} ${closes} PARENT_SCOPE)
endfunction()

# _readme_step(<program-out> <expected> <step> <document> <command-line>
#              <command> <typed> <outputs>)
#
# Writes the expected files of one command of a block into <expected>:
# <step>.command, <step>.out (the output as the program writes it, the
# <typed> entries cut out), <step>.lines (the line of <document> on which
# each line of that output begins, and then the line after the run) and,
# for a program, <step>.stdin. <outputs> holds the lines under the command,
# each behind a "|", so that an empty line is an element of its own.
# Appends the step to <expected>/steps.cmake, and sets <program-out> to the
# program the step runs, or to "" when it runs none.
function(_readme_step program_out expected step document command_line command typed outputs)
  set(where "${document}:${command_line}")
  text_show("${command}" shown_command)
  file(WRITE "${expected}/${step}.command" "${shown_command}")
  list(LENGTH outputs count)
  math(EXPR after "${command_line} + ${count} + 1")

  set(program "")
  if(command MATCHES "^\\./check(( [-+./A-Za-z0-9_]+)+)$")
    string(STRIP "${CMAKE_MATCH_1}" arguments)
    string(REPLACE " " ";" arguments "${arguments}")
    file(WRITE "${expected}/${step}.arguments" "${arguments}")
    set(kind check)
  elseif(command MATCHES "^\\./([A-Za-z0-9_]+)$")
    set(program "${CMAKE_MATCH_1}")
    get_property(all_programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
    if(NOT program IN_LIST all_programs)
      message(FATAL_ERROR "${where}: ${program} is not a program of this build.")
    endif()
    set(kind run)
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
      "./<program>, ./check <paths>, echo <words> > input.dat and echo $? "
      "(cmake/ReadmeRuns.cmake).")
  endif()

  # The expected output, with the typed entries cut out of it.
  set(text "")
  set(number ${command_line})
  set(starts "")
  set(line_start TRUE)
  set(remaining "${typed}")
  foreach(line IN LISTS outputs)
    math(EXPR number "${number} + 1")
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
      text_show("${entry}" entry)
      message(FATAL_ERROR "${where}: the typed entry \"${entry}\" ends no line of the run.")
    endif()
    set(stdin "")
    foreach(entry IN LISTS typed)
      string(APPEND stdin "${entry}\n")
    endforeach()
    text_show("${stdin}" stdin)
    file(WRITE "${expected}/${step}.stdin" "${stdin}")
  endif()
  text_show("${text}" text)
  file(WRITE "${expected}/${step}.out" "${text}")
  list(APPEND starts ${after})
  file(WRITE "${expected}/${step}.lines" "${starts}")
  file(APPEND "${expected}/steps.cmake" "set(STEP_${step} ${kind} ${command_line} ${program})\n")
  set(${program_out} "${program}" PARENT_SCOPE)
endfunction()

# _readme_block(<document> <root> <heading> <first> <typed> <lines>)
#
# Adds the test of one console block of <document>: <lines> are its lines,
# each behind a "|", the first of them on line <first>; <typed> the entries
# typed at its prompts; <heading> the title of the section it stands in.
# Its folder lies in <root>. Each run of a program in it is also a case of
# that program for ./check (_readme_cases).
function(_readme_block document root heading first typed lines)
  math(EXPR number "${first} - 1")
  set(step 0)
  set(programs "")
  set(runs 0)
  # Each command's step is written once the next command, or the end of
  # the block, shows where its output ends; a "$ " line after the block
  # stands for that end.
  list(APPEND lines "|$ ")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^\\|\\$ (.*)$")
      if(step EQUAL 0)
        message(FATAL_ERROR "${document}:${number}: a console block begins with a command, \"$ \".")
      endif()
      list(APPEND outputs "${line}")
      continue()
    endif()
    set(next "${CMAKE_MATCH_1}")
    if(step GREATER 0)
      _readme_step(program "${expected}" ${step} "${document}" ${command_line}
        "${command}" "${typed}" "${outputs}")
      if(NOT program STREQUAL "")
        if(runs GREATER 0 AND NOT typed STREQUAL "")
          message(FATAL_ERROR "${document}:${command_line}: a block with typed entries may run one program only.")
        endif()
        math(EXPR runs "${runs} + 1")
        list(APPEND programs "${program}")
      endif()
    endif()
    math(EXPR step "${step} + 1")
    set(command "${next}")
    set(command_line ${number})
    set(outputs "")
    if(step EQUAL 1)
      set(test "${document}:${number}")
      set(dir "${root}/${test}")
      set(expected "${dir}/expected")
      file(WRITE "${expected}/steps.cmake" "")
    endif()
  endforeach()
  math(EXPR count "${step} - 1")
  if(count EQUAL 0)
    math(EXPR fence "${first} - 1")
    message(FATAL_ERROR "${document}:${fence}: a console block without a command.")
  endif()
  if(runs EQUAL 0 AND NOT typed STREQUAL "")
    message(FATAL_ERROR "${test}: typed entries, but no program runs.")
  endif()
  file(APPEND "${expected}/steps.cmake" "set(STEP_COUNT ${count})\n")
  _readme_cases("${document}" "${dir}" "${heading}" "${typed}")

  list(REMOVE_DUPLICATES programs)
  set(paths "")
  foreach(program IN LISTS programs)
    golden_program(${program} path)
    list(APPEND paths "-DPROGRAM_${program}=${path}")
  endforeach()
  add_test(NAME "${test}"
    COMMAND "${CMAKE_COMMAND}"
      "-DDIR=${dir}"
      "-DDOCUMENT=${document}"
      "-DLAUNCHER=${GOLDEN_LAUNCHER}"
      "-DTIMEOUT=${GOLDEN_TIMEOUT}"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
      ${paths}
      -P "${_readme_runner}")
  math(EXPR backstop "${GOLDEN_TIMEOUT} * (${runs} + 1) + 30")
  set_tests_properties("${test}" PROPERTIES TIMEOUT "${backstop}")
  file(STRINGS "${expected}/steps.cmake" checks REGEX "^set\\(STEP_[0-9]+ check ")
  if(checks)
    # ./check says so where it cannot confine the programs it runs, and its
    # report then differs from the one shown: the run cannot be judged there.
    set_tests_properties("${test}" PROPERTIES
      TIMEOUT 600 SKIP_REGULAR_EXPRESSION "The file system is not isolated here")
  endif()
endfunction()

# _readme_cases(<document> <dir> <heading> <typed>)
#
# Makes each run of a program in the block of <dir> a case of that program
# for ./check (GoldenTest.cmake), in <dir>/check/<step>/: its standard
# input, the input.dat that the block wrote before it, the output it shows
# (standard output and error together), and the status that an "echo $?"
# right after it shows; without one, any status but a signal's. Only the
# program's own steps make its case, so that a learner who wrote one
# program is not judged by the others. The case is named after the
# section the block stands in, and what the program is given.
function(_readme_cases document dir heading typed)
  include("${dir}/expected/steps.cmake")
  set(input "<none>")
  foreach(n RANGE 1 ${STEP_COUNT})
    list(GET STEP_${n} 0 kind)
    list(GET STEP_${n} 1 line)
    if(kind STREQUAL "write")
      file(READ "${dir}/expected/${n}.input" input)
      continue()
    elseif(NOT kind STREQUAL "run")
      continue()
    endif()
    list(GET STEP_${n} 2 program)
    set(case "${dir}/check/${n}")
    file(REMOVE_RECURSE "${case}")
    file(MAKE_DIRECTORY "${case}")
    file(READ "${dir}/expected/${n}.stdin" stdin)
    file(COPY_FILE "${dir}/expected/${n}.stdin" "${case}/stdin")
    file(COPY_FILE "${dir}/expected/${n}.out" "${case}/stdout")
    file(WRITE "${case}/stderr" "")
    file(WRITE "${case}/merged" "")
    set(status any)
    math(EXPR after "${n} + 1")
    if(after LESS_EQUAL STEP_COUNT)
      list(GET STEP_${after} 0 next)
      if(next STREQUAL "status")
        file(STRINGS "${dir}/expected/${after}.out" status)
      endif()
    endif()
    file(WRITE "${case}/status" "${status}\n")
    set(given "")
    if(NOT input STREQUAL "<none>")
      file(WRITE "${case}/input.dat" "${input}")
      string(STRIP "${input}" shown)
      set(given ": input.dat holds ${shown}")
    elseif(NOT typed STREQUAL "")
      text_show("${typed}" shown)
      list(JOIN shown ", " shown)
      set(given ": typed ${shown}")
    endif()
    get_property(note GLOBAL PROPERTY GOLDEN_NOTE_${program})
    if(note)
      file(WRITE "${case}/note" "${note}\n")
    endif()
    golden_group(${program} "${stdin}" "${input}" group)
    set_property(GLOBAL APPEND_STRING PROPERTY GOLDEN_CASES
      "${program}\t${group}\t${document}:${line}\t${case}\t${document}'s run under \"${heading}\"${given}\n")
  endforeach()
endfunction()

function(readme_runs file)
  cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  cmake_path(GET file FILENAME name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  set(root "${CMAKE_CURRENT_BINARY_DIR}/readme")
  file(GLOB stale LIST_DIRECTORIES TRUE "${root}/${name}:*")
  if(stale)
    file(REMOVE_RECURSE ${stale})
  endif()

  file(READ "${file}" text)
  text_lines("${text}" lines)

  # mode is prose, typed (inside the typed comment) or block (inside a
  # fenced block, whose fence, indentation and kind block_ holds).
  set(mode prose)
  set(number 0)
  set(typed "")
  set(typed_end 0)
  set(heading "${name}")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(mode STREQUAL "block")
      _readme_closes("${line}" "${block_marker}" closes)
      if(closes)
        if(block_kind STREQUAL "console")
          _readme_block("${name}" "${root}" "${heading}" ${block_first} "${typed}" "${block_lines}")
        endif()
        set(mode prose)
        set(typed "")
        continue()
      endif()
      # The block's lines lose as much indentation as its fence has.
      set(i 0)
      while(i LESS block_indent AND line MATCHES "^[ \t]")
        string(SUBSTRING "${line}" 1 -1 line)
        math(EXPR i "${i} + 1")
      endwhile()
      if(block_kind STREQUAL "console")
        list(APPEND block_lines "|${line}")
      elseif(line MATCHES "^[ \t]*\\$ ")
        set(kind "a \"${block_kind}\" block")
        if(block_kind STREQUAL "")
          set(kind "a block without an info string")
        endif()
        message(FATAL_ERROR
          "${name}:${number}: a \"$ \" transcript in ${kind}. The test suite runs "
          "only \"console\" blocks: make it one, or drop the \"$ \" if the reader "
          "is to type the line.")
      endif()
    elseif(mode STREQUAL "typed")
      if(line STREQUAL "-->")
        if(typed STREQUAL "")
          message(FATAL_ERROR "${name}:${typed_start}: a typed comment without entries.")
        endif()
        set(mode prose)
        set(typed_end ${number})
      elseif(line STREQUAL "")
        message(FATAL_ERROR "${name}:${number}: a typed entry cannot be empty.")
      else()
        list(APPEND typed "${line}")
      endif()
    elseif(line STREQUAL "<!-- typed:")
      if(NOT typed STREQUAL "")
        message(FATAL_ERROR
          "${name}:${number}: a second typed comment for one block. List all "
          "of the block's entries in one comment.")
      endif()
      set(mode typed)
      set(typed "")
      set(typed_start ${number})
    else()
      if(line MATCHES "^#+ +(.*[^ #])")
        text_show("${CMAKE_MATCH_1}" heading)
      endif()
      _readme_fence("${line}" block)
      # Typed entries may be followed by blank lines and then a console
      # block, and by nothing else.
      if(NOT typed STREQUAL "" AND NOT line STREQUAL ""
         AND NOT (NOT block_marker STREQUAL "" AND block_kind STREQUAL "console"))
        message(FATAL_ERROR "${name}:${typed_end}: typed entries stand right above a console block.")
      endif()
      if(NOT block_marker STREQUAL "")
        set(mode block)
        set(block_open ${number})
        math(EXPR block_first "${number} + 1")
        set(block_lines "")
      elseif(line MATCHES "^[ \t]*>[ \t>]*(```|~~~)")
        message(FATAL_ERROR
          "${name}:${number}: a fenced block in a quote. The test suite does not "
          "look into quotes: take the block out of the quote.")
      elseif(line MATCHES "^[ \t>]*\\$ ")
        message(FATAL_ERROR
          "${name}:${number}: a \"$ \" transcript outside a fenced block (in an "
          "indented code block, a quote or prose). The test suite runs only "
          "fenced \"console\" blocks: fence it as one, or drop the \"$ \".")
      endif()
    endif()
  endforeach()
  if(mode STREQUAL "block")
    message(FATAL_ERROR "${name}:${block_open}: this block is not closed before the end.")
  elseif(mode STREQUAL "typed")
    message(FATAL_ERROR "${name}:${typed_start}: this comment is not closed before the end.")
  elseif(NOT typed STREQUAL "")
    message(FATAL_ERROR "${name}:${typed_end}: typed entries stand right above a console block.")
  endif()
endfunction()
