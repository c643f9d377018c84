# Runs one case of the changelog conversion (DebianChangelog.cmake);
# CMakeLists.txt sets the cases up.
#
# Input variables:
#   MARKDOWN  the Markdown changelog
#   VERSION   the version its newest entry must name
#   WORK      the case's folder, made afresh
#   EXPECTED  the Debian changelog it must give, and EPOCH the timestamp;
#   or REFUSED, the text with which the conversion must stop.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/DebianChangelog.cmake")

# Names that a conversion which expanded variables, or signed with the
# maintainer's name, would put into the text.
set(PACKAGE_NAME "expanded-package-name")
set(PROJECT_VERSION "expanded-version")
set(PACKAGE_MAINTAINER "Physics lab <lab@school.example>")

if(CONVERT_ONLY)
  debian_changelog("${MARKDOWN}" "${WORK}/changelog" console-collection "${VERSION}"
    "Console collection authors <authors@console-collection.invalid>" epoch)
  file(WRITE "${WORK}/epoch" "${epoch}")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DCONVERT_ONLY=ON "-DMARKDOWN=${MARKDOWN}"
    "-DVERSION=${VERSION}" "-DWORK=${WORK}" -P "${CMAKE_CURRENT_LIST_FILE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(DEFINED REFUSED)
  # CMake wraps a long message: compare with every run of white space one blank.
  string(REGEX REPLACE "[ \t\n]+" " " said "${output}")
  string(REGEX REPLACE "[ \t\n]+" " " REFUSED "${REFUSED}")
  string(FIND "${said}" "${REFUSED}" at)
  if(status EQUAL 0)
    message(FATAL_ERROR "the conversion succeeded, but should have stopped with: ${REFUSED}")
  elseif(at EQUAL -1)
    message(FATAL_ERROR "the conversion stopped, but not with: ${REFUSED}\n--- it said\n${output}")
  endif()
  return()
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "the conversion failed:\n${output}")
endif()
set(failed FALSE)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${WORK}/changelog"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  # - lines are expected, + lines are what the conversion wrote.
  execute_process(COMMAND diff -u "${EXPECTED}" "${WORK}/changelog" OUTPUT_VARIABLE difference)
  message("the changelog differs from ${EXPECTED}:\n${difference}")
  set(failed TRUE)
endif()
file(READ "${WORK}/epoch" epoch)
if(NOT epoch STREQUAL EPOCH)
  message("the timestamp differs: expected ${EPOCH}, actual ${epoch}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "the conversion of ${MARKDOWN} did not give what it should")
endif()
