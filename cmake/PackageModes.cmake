# Makes the Debian package's permissions independent of the builder's
# umask, so that a user's build (umask 0002 on Debian and Ubuntu), a
# cautious one (0077) and root's (0022) give the same bytes. cpack runs
# this file twice (Package.cmake names it):
#
# - before it makes the package (CPACK_PRE_BUILD_SCRIPTS): install() sets
#   the files' modes, 0755 for programs and 0644 for documents, but the
#   folders of the staging tree are made under the umask. Each becomes
#   0755, as Debian wants.
# - after (CPACK_POST_BUILD_SCRIPTS, with CPACK_PACKAGE_FILES set): a .deb
#   is an ar archive whose three members, debian-binary, control.tar.gz and
#   data.tar.gz, CPack writes as files first and archives with the modes
#   they got under the umask. Each member's mode becomes 100644, what
#   dpkg-deb writes, in place: the header's mode field is eight characters
#   of text, and the new mode is as long as the old.

cmake_minimum_required(VERSION 3.25)

if(NOT CPACK_PACKAGE_FILES)
  file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  return()
endif()

set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/member-mode")
file(WRITE "${mode_file}" "100644  ")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  # "!<arch>\n", then each member: a 60-character header (name 16, date 12,
  # owner 6, group 6, mode 8, size 10, "`\n") and its bytes, padded to an
  # even length.
  set(header 8)
  while(header LESS size)
    file(READ "${package}" fields OFFSET ${header} LIMIT 60)
    string(LENGTH "${fields}" read)
    if(read LESS 60)
      message(FATAL_ERROR "${package}: the ar member header at byte ${header} is cut short")
    endif()
    string(SUBSTRING "${fields}" 40 8 mode)
    string(SUBSTRING "${fields}" 48 12 length)
    if(NOT mode MATCHES "^100[0-7][0-7][0-7]  $" OR NOT length MATCHES "^([0-9]+) *`\n$")
      message(FATAL_ERROR "${package}: no ar member header of a plain file at byte ${header}")
    endif()
    set(length "${CMAKE_MATCH_1}")
    math(EXPR mode_at "${header} + 40")
    execute_process(
      COMMAND dd "of=${package}" bs=1 "seek=${mode_at}" count=8 conv=notrunc
      INPUT_FILE "${mode_file}"
      OUTPUT_QUIET ERROR_QUIET
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
file(REMOVE "${mode_file}")
