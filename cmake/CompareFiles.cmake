# Byte-for-byte comparison of files, with reports a person can read; the
# README runner includes this.
#
# compare_files(<what> <expected-file> <actual-file> <failed-var>)
#   Sets <failed-var> to TRUE when the files differ in any byte, and leaves
#   it as it is when they do not, so that several comparisons can share one
#   variable. On a difference it prints both texts with their white space
#   made visible and, where diff is installed, a unified diff of the two.
#
# replay_command(<out-var> <directory> <stdin-file> <redirect> <word>...)
#   A shell command line that runs the words, quoted, in <directory> with
#   <stdin-file> as standard input and <redirect> (such as " >/dev/full",
#   or empty) after it, then prints the exit status: what a failure report
#   shows, ready to paste into a shell.

find_program(DIFF diff)

# Shows a file with its tabs and carriage returns spelled out and a $ at
# every line end, so that differences in white space are visible. A runaway
# program can write megabytes: only the beginning is shown.
function(_compare_show title path)
  set(limit 4000)
  file(SIZE "${path}" size)
  file(READ "${path}" text LIMIT ${limit})
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\n" "$\n" text "${text}")
  if(size GREATER limit)
    string(APPEND text "\n[... ${size} bytes in all]")
  endif()
  message("--- ${title} (${path})\n${text}")
endfunction()

function(compare_files what expected_file actual_file failed)
  file(READ "${expected_file}" expected HEX)
  file(READ "${actual_file}" got HEX)
  if(expected STREQUAL got)
    return()
  endif()
  message("${what} differs:")
  _compare_show("expected ${what}" "${expected_file}")
  _compare_show("actual ${what}" "${actual_file}")
  if(DIFF)
    # - lines are expected, + lines are what the program wrote.
    execute_process(
      COMMAND "${DIFF}" -u --label "expected ${what}" --label "actual ${what}"
              "${expected_file}" "${actual_file}"
      OUTPUT_VARIABLE difference)
    string(LENGTH "${difference}" length)
    if(length GREATER 4000)
      string(SUBSTRING "${difference}" 0 4000 difference)
      string(APPEND difference "\n[... ${length} characters in all]\n")
    endif()
    message("--- unified diff of ${what}\n${difference}")
  endif()
  set(${failed} TRUE PARENT_SCOPE)
endfunction()

# Quotes a word for a POSIX shell.
function(_compare_quote word out)
  string(REPLACE "'" "'\\''" word "${word}")
  set(${out} "'${word}'" PARENT_SCOPE)
endfunction()

function(replay_command out dir stdin redirect)
  set(command "")
  foreach(word IN LISTS ARGN)
    _compare_quote("${word}" word)
    string(APPEND command " ${word}")
  endforeach()
  _compare_quote("${dir}" dir)
  _compare_quote("${stdin}" stdin)
  set(${out} "(cd ${dir} &&${command} <${stdin}${redirect}); echo \"status $?\"" PARENT_SCOPE)
endfunction()
