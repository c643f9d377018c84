# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE, set in
# Package.cmake). CPack takes every timestamp of the package from
# SOURCE_DATE_EPOCH: the release date, unless the builder has chosen one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CONSOLE_COLLECTION_EPOCH}")
endif()
