# Installs the build BUILD into prefixes under WORK, made afresh, and
# checks that each prefix's way back, uninstall.cmake, removes what was
# installed there and nothing else, leaving no empty folder behind:
#
#   - "home/lab tools", a prefix with a blank, beside a file "home/lab";
#   - a second prefix, "home/other", which the first's way back leaves
#     alone, and a second installation into the first;
#   - a file it did not install, and one changed since, which stay;
#   - a staged installation (DESTDIR), removed with its staging folder.

cmake_minimum_required(VERSION 3.25)
set(failures "")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
file(WRITE "${WORK}/home/lab" "the user's own file\n")
set(first "${WORK}/home/lab tools")
set(second "${WORK}/home/other")
set(programs libexec/console-collection)

# listing(<out>): every file and folder under WORK, relative to it, sorted.
function(listing out)
  file(GLOB_RECURSE paths LIST_DIRECTORIES true RELATIVE "${WORK}" "${WORK}/*")
  list(SORT paths)
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

function(install prefix)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(uninstall prefix)
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${prefix}/${programs}/uninstall.cmake"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# expect(<what> <wanted-listing>): the listing now is the one wanted.
macro(expect what wanted)
  listing(now)
  if(NOT now STREQUAL "${wanted}")
    set(extra "${now}")
    set(gone "${wanted}")
    if(wanted)
      list(REMOVE_ITEM extra ${wanted})
    endif()
    if(now)
      list(REMOVE_ITEM gone ${now})
    endif()
    string(APPEND failures "${what}: left \"${extra}\", removed \"${gone}\"\n")
  endif()
endmacro()

listing(before)

# A second prefix, then the first twice: the first's way back leaves the
# second as it was.
install("${second}")
listing(with_second)
install("${first}")
install("${first}")
uninstall("${first}")
expect("after the way back from ${first}" "${with_second}")
uninstall("${second}")
expect("after the way back from ${second}" "${before}")

# A file of the user's own in our folder, and one of ours changed: both
# stay, and so do the folders that hold them.
install("${first}")
file(WRITE "${first}/${programs}/notes.txt" "the user's own file\n")
file(APPEND "${first}/${programs}/quotient" "changed")
uninstall("${first}")
set(wanted ${before} "home/lab tools" "home/lab tools/libexec" "home/lab tools/${programs}"
  "home/lab tools/${programs}/notes.txt" "home/lab tools/${programs}/quotient")
list(SORT wanted)
expect("after the way back from ${first}, changed" "${wanted}")
file(REMOVE_RECURSE "${first}")

# A staged installation: its way back removes the staging folder too.
set(ENV{DESTDIR} "${WORK}/stage")
install(/usr)
unset(ENV{DESTDIR})
uninstall("${WORK}/stage/usr")
expect("after the way back from the staged installation" "${before}")

file(READ "${WORK}/home/lab" lab)
if(NOT lab STREQUAL "the user's own file\n")
  string(APPEND failures "home/lab changed\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
