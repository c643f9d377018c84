# The Debian package, made by CPack's DEB generator (cpack -G DEB, or the
# package workflow preset): console-collection_<version>_<arch>.deb in the
# build folder. It holds the programs in /usr/libexec/console-collection/,
# the console-collection command in /usr/bin/ and three documents:
#
#   /usr/share/doc/console-collection/copyright
#       LICENSE as it stands: the MIT licence and its copyright line, all
#       that Debian asks of a copyright file
#   /usr/share/doc/console-collection/changelog.gz
#       CHANGELOG.md as a Debian changelog, made when cpack runs
#       (CPackSettings.cmake): nothing but packaging reads CHANGELOG.md
#   /usr/share/man/man1/console-collection.1.gz
#       the command's manual page (command/)
#
# The documents belong to the package alone: their install component is
# left out of a plain cmake --install. cpack compresses the two .gz files.
#
# The version is project()'s; CHANGELOG.md's newest entry must be for it,
# and gives the release date. Every timestamp in the package is that date,
# midnight UTC, not the time of the build, and no mode depends on the
# builder's umask (PackageModes.cmake), so that two builds of one release
# give the same bytes.

set(PACKAGE_NAME console-collection)
# The collection's authors sign every entry of the package's changelog,
# whoever builds it; a school that hands out its own build names itself
# as the maintainer, and changes nothing else.
set(PACKAGE_AUTHORS "Console collection authors <authors@console-collection.invalid>")
set(PACKAGE_MAINTAINER "${PACKAGE_AUTHORS}"
  CACHE STRING "The Debian package's maintainer: a name and a mail address")
set(PACKAGE_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME}")

set(_package_dir "${PROJECT_BINARY_DIR}/package-documents")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${PACKAGE_DOC_DIR}" RENAME copyright
  COMPONENT package-documents EXCLUDE_FROM_ALL)
install(FILES "${_package_dir}/changelog.gz" DESTINATION "${PACKAGE_DOC_DIR}"
  COMPONENT package-documents EXCLUDE_FROM_ALL)
install(FILES "${_package_dir}/console-collection.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
  COMPONENT package-documents EXCLUDE_FROM_ALL)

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

The command console-collection lists the programs, and runs one by its
name: console-collection gastable. The programs themselves lie in
/usr/libexec/console-collection/, off the PATH, where strings cannot
shadow binutils' command of that name.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The programs, the command and the documents, in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs package-documents)
# cpack reads this file, which makes the changelog, checks for the
# packaging tools and takes the timestamps from the release date.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackSettings.cmake")
set(CPACK_CONSOLE_COLLECTION_DOCUMENTS "${_package_dir}")
set(CPACK_CONSOLE_COLLECTION_MAN_PAGE "${COMMAND_MAN_PAGE}")
set(CPACK_CONSOLE_COLLECTION_CHANGELOG "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
set(CPACK_CONSOLE_COLLECTION_AUTHORS "${PACKAGE_AUTHORS}")
# The same modes, and so the same bytes, under any umask.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake")
include(CPack)
