# The way back from cmake --install, installed beside the programs as
# uninstall.cmake:
#
#   cmake -P <prefix>/libexec/console-collection/uninstall.cmake
#
# Removes what the installations into this prefix put there, as
# installed.txt beside this file records it (InstallRecord.cmake), and
# nothing else: each file that still holds what was installed, then each
# folder they made, once it is empty. A file changed since is left, and
# named; so is a folder that holds anything else.
cmake_minimum_required(VERSION 3.25)
set(here "${CMAKE_CURRENT_LIST_DIR}")
set(record "${here}/installed.txt")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "${record} is missing: nothing here is known to be installed.")
endif()

# Every line is read before anything is removed.
file(STRINGS "${record}" lines)
set(files "")
set(sums "")
set(folders "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-f]+|folder) (.+)$")
    set(kind "${CMAKE_MATCH_1}")
    cmake_path(ABSOLUTE_PATH CMAKE_MATCH_2 BASE_DIRECTORY "${here}" NORMALIZE OUTPUT_VARIABLE path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    if(kind STREQUAL "folder")
      list(APPEND folders "${path}")
    else()
      list(APPEND files "${path}")
      list(APPEND sums "${kind}")
    endif()
  else()
    message(FATAL_ERROR "${record}: cannot read the line \"${line}\"; nothing was removed.")
  endif()
endforeach()

foreach(file sum IN ZIP_LISTS files sums)
  if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
    file(SHA256 "${file}" now)
    if(now STREQUAL sum)
      message(STATUS "Removing: ${file}")
      file(REMOVE "${file}")
    else()
      message(STATUS "Leaving: ${file} (changed since it was installed)")
    endif()
  endif()
endforeach()
file(REMOVE "${record}")

# Deepest first: a path sorts after its parent's.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  # rmdir removes a folder only when it is empty.
  execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    message(STATUS "Removing: ${folder}")
  elseif(IS_DIRECTORY "${folder}")
    message(STATUS "Leaving: ${folder} (not empty)")
  endif()
endforeach()
