# Two targets for the layout of the sources, as .clang-format sets it:
#   format        rewrites every source in place
#   check-format  changes nothing and fails on the first source that
#                 differs from its formatted self
# Without clang-format both still exist, and fail, naming the tool and the
# package that brings it; configure again once it is installed.

find_program(CLANG_FORMAT clang-format)

file(GLOB format_sources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/gas/*.cpp"
  "${PROJECT_SOURCE_DIR}/exercises/*.cpp"
  "${PROJECT_SOURCE_DIR}/demos/*.cpp"
  "${PROJECT_SOURCE_DIR}/bench/*.c")

if(CLANG_FORMAT)
  set(format_command "${CLANG_FORMAT}" -i ${format_sources})
  set(check_command "${CLANG_FORMAT}" --dry-run --Werror ${format_sources})
else()
  message(STATUS "clang-format not found: the format and check-format targets will fail")
  set(format_command
    "${CMAKE_COMMAND}" -E echo
      "clang-format was not found: install it (apt-get install clang-format) and configure again."
    COMMAND "${CMAKE_COMMAND}" -E false)
  set(check_command ${format_command})
endif()

add_custom_target(format
  COMMAND ${format_command}
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  COMMENT "Formatting the sources"
  VERBATIM)
add_custom_target(check-format
  COMMAND ${check_command}
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  COMMENT "Checking the sources' formatting"
  VERBATIM)
