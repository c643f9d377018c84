# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE, set in
# Package.cmake), so that what only packaging needs, CHANGELOG.md and the
# packaging tools, is read and looked for when packaging, not by every
# build.

# CHANGELOG.md as the package's Debian changelog, and its newest entry's
# date as the timestamp of every file in the package.
include("${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake")
debian_changelog("${CPACK_CONSOLE_COLLECTION_CHANGELOG}"
  "${CPACK_CONSOLE_COLLECTION_DOCUMENTS}/changelog"
  "${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_VERSION}" "${CPACK_CONSOLE_COLLECTION_AUTHORS}"
  release_epoch)

# Debian compresses the changelog and manual pages as gzip -9n: the most,
# and without a name or time in the header.
find_program(GZIP gzip)
if(NOT GZIP)
  message(FATAL_ERROR "gzip is needed to compress the changelog: install it (apt-get install gzip).")
endif()
foreach(document IN ITEMS
    "${CPACK_CONSOLE_COLLECTION_DOCUMENTS}/changelog" "${CPACK_CONSOLE_COLLECTION_MAN_PAGE}")
  cmake_path(GET document FILENAME name)
  execute_process(
    COMMAND "${GZIP}" -9 -n -c "${document}"
    OUTPUT_FILE "${CPACK_CONSOLE_COLLECTION_DOCUMENTS}/${name}.gz"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Without dpkg-shlibdeps, CPack would write a package with no dependencies.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR
      "dpkg-shlibdeps is needed to work out the package's dependencies: "
      "install it (apt-get install dpkg-dev).")
  endif()
endif()

# CPack takes every timestamp of the package from SOURCE_DATE_EPOCH: the
# release date, unless the builder has chosen one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
endif()
