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
# standard output and standard error as they interleave. Four commands
# are understood, and any other stops the configuration, naming its line:
#
#   ./<program>                runs a program of the build (add_program)
#   ./check <paths>            runs ./check from the collection's folder
#   echo <words> > input.dat   writes the words, one blank between each,
#                              and a line end to input.dat
#   echo $?                    shows the exit status of the run right
#                              above it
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
# Each run of a program or of ./check is a golden case of its own, data
# that checker/run-case runs and checker/compare-case reports on, as
# GoldenTest.cmake's: the test <file name>:<line of its command>, whose
# folder <build>/readme/<that name>/ holds expected/, the case. It is
# given the block's typed entries and the input.dat that the block wrote
# before it, expects the lines under its command, standard output and
# standard error together, and the status that an "echo $?" right after
# it shows; without one, an end of its own (no signal, no time limit).
# expected/where names the text's lines, so that a failure names the line
# where the run first differs from the text. A program runs in a fresh,
# empty folder under GOLDEN_LAUNCHER, and each run of one is also a case
# of that program for ./check (<build>/cases.tsv). ./check runs with a
# build folder of its own, which it removes when it ends.

include("${CMAKE_CURRENT_LIST_DIR}/TextLines.cmake")
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _readme_collection)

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

# _readme_output(<text-out> <starts-out> <entries-var> <command-line> <outputs>)
#
# The output that a command shows, with the typed entries that the
# variable <entries-var> lists cut out of it: <outputs> holds the lines
# under the command, each behind a "|", so that an empty line is an
# element of its own, the first of them on the line after
# <command-line>. Sets <text-out> to the output and <starts-out> to the
# line on which each of its lines begins, and then the line after the
# output, where a surplus of output shows; leaves in <entries-var> the
# entries that end no line.
function(_readme_output text_out starts_out entries_var command_line outputs)
  set(typed "${${entries_var}}")
  set(text "")
  set(number ${command_line})
  set(starts "")
  set(line_start TRUE)
  foreach(line IN LISTS outputs)
    math(EXPR number "${number} + 1")
    string(SUBSTRING "${line}" 1 -1 line)
    if(line_start)
      list(APPEND starts ${number})
    endif()
    set(cut FALSE)
    if(NOT typed STREQUAL "")
      list(GET typed 0 entry)
      string(LENGTH "${line}" line_length)
      string(LENGTH "${entry}" entry_length)
      if(line_length GREATER_EQUAL entry_length)
        math(EXPR prompt_length "${line_length} - ${entry_length}")
        string(SUBSTRING "${line}" ${prompt_length} -1 tail)
        if(tail STREQUAL entry)
          string(SUBSTRING "${line}" 0 ${prompt_length} line)
          list(REMOVE_AT typed 0)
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
  math(EXPR number "${number} + 1")
  list(APPEND starts ${number})
  text_show("${text}" text)
  set(${text_out} "${text}" PARENT_SCOPE)
  set(${starts_out} "${starts}" PARENT_SCOPE)
  set(${entries_var} "${typed}" PARENT_SCOPE)
endfunction()

# _readme_block(<document> <root> <heading> <first> <typed> <lines>)
#
# Adds the cases of one console block of <document>: <lines> are its
# lines, each behind a "|", the first of them on line <first>; <typed> the
# entries typed at its prompts; <heading> the title of the section it
# stands in. Their folders lie in <root>.
function(_readme_block document root heading first typed lines)
  # The commands: command_<n> on line line_<n>, the lines under it in
  # outputs_<n>.
  math(EXPR number "${first} - 1")
  set(count 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^\\|\\$ (.*)$")
      math(EXPR count "${count} + 1")
      text_show("${CMAKE_MATCH_1}" command_${count})
      set(line_${count} ${number})
      set(outputs_${count} "")
    elseif(count EQUAL 0)
      message(FATAL_ERROR "${document}:${number}: a console block begins with a command, \"$ \".")
    else()
      list(APPEND outputs_${count} "${line}")
    endif()
  endforeach()
  if(count EQUAL 0)
    math(EXPR fence "${first} - 1")
    message(FATAL_ERROR "${document}:${fence}: a console block without a command.")
  endif()

  set(input "<none>")
  set(runs 0)
  set(last_run 0)
  foreach(n RANGE 1 ${count})
    set(where "${document}:${line_${n}}")
    set(command "${command_${n}}")
    list(LENGTH outputs_${n} shown)
    if(command STREQUAL "echo $?")
      math(EXPR previous "${n} - 1")
      if(NOT last_run EQUAL previous OR previous EQUAL 0)
        message(FATAL_ERROR "${where}: echo $? shows the status of a run right above it, and none is there.")
      endif()
      set(status "")
      if(shown EQUAL 1)
        list(GET outputs_${n} 0 status)
      endif()
      if(NOT status MATCHES "^\\|([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$")
        message(FATAL_ERROR "${where}: echo $? shows one line, an exit status from 0 to 255.")
      endif()
      file(WRITE "${dir}/expected/status" "${CMAKE_MATCH_1}\n")
      math(EXPR status_line "${line_${n}} + 1")
      file(APPEND "${dir}/expected/where" "status ${status_line}\n")
      continue()
    elseif(command MATCHES "^echo ([-+.,:=/%@A-Za-z0-9_]+( [-+.,:=/%@A-Za-z0-9_]+)*) > input\\.dat$")
      if(shown GREATER 0)
        message(FATAL_ERROR "${where}: writing input.dat shows no output.")
      endif()
      set(input "${CMAKE_MATCH_1}\n")
      continue()
    elseif(command MATCHES "^\\./check(( [-+./A-Za-z0-9_]+)+)$")
      string(STRIP "${CMAKE_MATCH_1}" arguments)
      string(REPLACE " " ";" arguments "${arguments}")
      set(program "")
    elseif(command MATCHES "^\\./([A-Za-z0-9_]+)$")
      set(program "${CMAKE_MATCH_1}")
      get_property(all_programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
      if(NOT program IN_LIST all_programs)
        message(FATAL_ERROR "${where}: ${program} is not a program of this build.")
      endif()
      math(EXPR runs "${runs} + 1")
      if(runs GREATER 1 AND NOT typed STREQUAL "")
        message(FATAL_ERROR "${where}: a block with typed entries may run one program only.")
      endif()
    else()
      message(FATAL_ERROR
        "${where}: the test suite cannot run \"${command}\". A run may use "
        "./<program>, ./check <paths>, echo <words> > input.dat and echo $? "
        "(cmake/ReadmeRuns.cmake).")
    endif()

    # A run: the case, with the status of its own end until an echo $?
    # says otherwise.
    set(last_run ${n})
    set(dir "${root}/${where}")
    set(expected "${dir}/expected")
    set(entries "")
    if(NOT program STREQUAL "")
      set(entries "${typed}")
    endif()
    _readme_output(text starts entries ${line_${n}} "${outputs_${n}}")
    if(NOT entries STREQUAL "")
      list(GET entries 0 entry)
      text_show("${entry}" entry)
      message(FATAL_ERROR "${where}: the typed entry \"${entry}\" ends no line of the run.")
    endif()
    file(WRITE "${expected}/stdout" "${text}")
    file(WRITE "${expected}/stderr" "")
    file(WRITE "${expected}/merged" "")
    file(WRITE "${expected}/status" "any\n")
    list(JOIN starts " " starts)
    file(WRITE "${expected}/where"
      "document ${document}\ncommand ${line_${n}} ${command}\noutput ${starts}\n")
    set(stdin "")
    if(NOT program STREQUAL "")
      foreach(entry IN LISTS typed)
        string(APPEND stdin "${entry}\n")
      endforeach()
      text_show("${stdin}" stdin)
    endif()
    file(WRITE "${expected}/stdin" "${stdin}")

    if(program STREQUAL "")
      # ./check runs from the collection's folder, without the settings
      # of the run-case that runs it, on the cases that this build wrote,
      # and works in a build folder of the run's own, which is removed
      # when it ends.
      golden_add_case("${where}" "${dir}" 570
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
        sh "${_readme_collection}" "${PROJECT_BINARY_DIR}/check-cases" ${arguments})
      # Where it cannot confine the programs it runs, ./check refuses to
      # run them, and says so: the run cannot be judged there. Where no
      # control group can be made, it says that too, in a line that the
      # README does not show.
      set_tests_properties("${where}" PROPERTIES
        SKIP_REGULAR_EXPRESSION "the programs cannot be confined here|no control group could be made here")
      continue()
    endif()

    if(NOT input STREQUAL "<none>")
      file(WRITE "${expected}/input.dat" "${input}")
    endif()
    golden_program(${program} path)
    golden_add_case("${where}" "${dir}" ${GOLDEN_TIMEOUT} ${GOLDEN_LAUNCHER} "${path}")

    # The same case for ./check, named after the section the block stands
    # in and what the program is given.
    set(given "")
    if(NOT input STREQUAL "<none>")
      string(STRIP "${input}" shown_input)
      set(given ": input.dat holds ${shown_input}")
    elseif(NOT typed STREQUAL "")
      text_show("${typed}" shown_typed)
      list(JOIN shown_typed ", " shown_typed)
      set(given ": typed ${shown_typed}")
    endif()
    get_property(note GLOBAL PROPERTY GOLDEN_NOTE_${program})
    if(note)
      file(WRITE "${expected}/note" "${note}\n")
    endif()
    golden_group(${program} "${stdin}" "${input}" group)
    set_property(GLOBAL APPEND_STRING PROPERTY GOLDEN_CASES
      "${program}\t${group}\t${where}\t${expected}\t${document}'s run under \"${heading}\"${given}\n")
  endforeach()
  if(runs EQUAL 0 AND NOT typed STREQUAL "")
    message(FATAL_ERROR "${document}:${line_1}: typed entries, but no program runs.")
  endif()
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
