# The Debian package, made by CPack's DEB generator (cpack -G DEB, or the
# package workflow preset): console-collection_<version>_<arch>.deb in the
# build folder. It holds the programs in /usr/libexec/console-collection/
# and, in /usr/share/doc/console-collection/, two files made from the
# sources:
#
#   copyright     LICENSE in Debian's machine-readable format
#   changelog.gz  CHANGELOG.md as a Debian changelog, compressed when cpack
#                 runs (CPackSettings.cmake)
#
# Both belong to the package alone: their install component is left out of
# a plain cmake --install.
#
# The version is project()'s; CHANGELOG.md's newest entry must be for it,
# and gives the release date. Every timestamp in the package is that date,
# midnight UTC, not the time of the build, so that two builds of one
# release give the same bytes.

set(PACKAGE_NAME console-collection)
set(PACKAGE_MAINTAINER "Console collection authors <authors@console-collection.invalid>"
  CACHE STRING "The Debian package's maintainer: a name and a mail address")
set(PACKAGE_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME}")

# _package_epoch(<out> <year> <month> <day>): the seconds from 1970-01-01 to
# that day's midnight UTC (days from the civil date, March-based years).
function(_package_epoch out year month day)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# _package_rfc2822(<out> <epoch> <year> <month> <day>): the date as Debian
# changelogs write it, such as "Sat, 12 Dec 2026 00:00:00 +0000".
function(_package_rfc2822 out epoch year month day)
  set(weekdays Thu Fri Sat Sun Mon Tue Wed)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR weekday "${epoch} / 86400 % 7")
  list(GET weekdays ${weekday} weekday)
  math(EXPR month "${month} - 1")
  list(GET months ${month} month)
  set(${out} "${weekday}, ${day} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Reads CHANGELOG.md: each entry is a heading "## <version> - <YYYY-MM-DD>"
# and the text under it. Writes the Debian changelog to <file>, and sets
# PACKAGE_RELEASE_EPOCH from the newest entry's date.
function(_package_changelog changelog file)
  file(READ "${changelog}" text)
  set(heading "\n## ([^ \n]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\n")
  string(REGEX MATCHALL "${heading}" headings "${text}")
  if(NOT headings)
    message(FATAL_ERROR "CHANGELOG.md has no entry \"## <version> - <YYYY-MM-DD>\".")
  endif()
  set(debian "")
  set(epoch "")
  foreach(entry IN LISTS headings)
    string(REGEX MATCH "${heading}" entry "${entry}")
    set(version "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_2}")
    math(EXPR month "${CMAKE_MATCH_3}")
    set(day_text "${CMAKE_MATCH_4}")
    math(EXPR day "${day_text}")
    if(epoch STREQUAL "" AND NOT version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR
        "CHANGELOG.md's newest entry is for ${version}, but the project's "
        "version is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}.")
    endif()
    _package_epoch(seconds ${year} ${month} ${day})
    if(epoch STREQUAL "")
      set(epoch ${seconds})
    endif()
    _package_rfc2822(date ${seconds} ${year} ${month} ${day_text})

    # The entry's text runs to the next heading or the end.
    string(FIND "${text}" "${entry}" begin)
    string(LENGTH "${entry}" length)
    math(EXPR begin "${begin} + ${length}")
    string(SUBSTRING "${text}" ${begin} -1 body)
    string(FIND "${body}" "\n## " end)
    string(SUBSTRING "${body}" 0 ${end} body)
    string(STRIP "${body}" body)
    # Bullets become asterisks, and every line of text is indented by two
    # (each line, the first too, follows a line end while this runs).
    string(PREPEND body "\n")
    string(REPLACE "\n- " "\n* " body "${body}")
    string(REGEX REPLACE "\n([^\n])" "\n  \\1" body "${body}")
    string(SUBSTRING "${body}" 1 -1 body)

    string(APPEND debian
      "${PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
      "${body}\n\n"
      " -- ${PACKAGE_MAINTAINER}  ${date}\n\n")
  endforeach()
  string(STRIP "${debian}" debian)
  file(CONFIGURE OUTPUT "${file}" CONTENT "${debian}\n" @ONLY)
  set(PACKAGE_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

# Writes LICENSE as a Debian copyright file: its copyright line, and the
# licence text under the name Debian gives the MIT licence, Expat.
function(_package_copyright license file)
  file(READ "${license}" text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)$")
    message(FATAL_ERROR "LICENSE is not the MIT licence with one copyright line.")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  # Continuation lines begin with a blank; an empty line is a lone dot.
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(CONFIGURE OUTPUT "${file}" @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PACKAGE_NAME@

Files: *
Copyright: @holder@
License: Expat
 @terms@
")
endfunction()

set(_package_dir "${PROJECT_BINARY_DIR}/package-documents")
_package_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${_package_dir}/changelog")
_package_copyright("${PROJECT_SOURCE_DIR}/LICENSE" "${_package_dir}/copyright")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/LICENSE")

install(FILES "${_package_dir}/copyright" "${_package_dir}/changelog.gz"
  DESTINATION "${PACKAGE_DOC_DIR}"
  COMPONENT package-documents
  EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PACKAGE_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description, in lines that fit a terminal.
set(CPACK_PACKAGE_DESCRIPTION "\
Ten small console programs for a Linux terminal, for learning C++.
Nine each show one construct of the language: an array, a conversion
function, a multi-way branch, the scope of a loop variable, a counting
loop, a text object, a character, a reference parameter, and arithmetic
that mixes an integer with a real. The tenth, gastable, reads five
numbers from input.dat and prints the pressure of an ideal gas over a
range of temperatures.

The programs are installed in /usr/libexec/console-collection/ and run
by their full path: strings, loop and switch would shadow other commands
of those names.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The programs and the two documents, in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs package-documents)
# cpack reads this file, which compresses the changelog, checks for the
# packaging tools and takes the timestamps from the release date.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackSettings.cmake")
set(CPACK_CONSOLE_COLLECTION_DOCUMENTS "${_package_dir}")
set(CPACK_CONSOLE_COLLECTION_EPOCH "${PACKAGE_RELEASE_EPOCH}")
# The same modes, and so the same bytes, under any umask.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake")
include(CPack)
