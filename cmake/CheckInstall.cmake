# Installing ./check (the component "check"): its code into
# <prefix>/lib/console-collection/, where `console-collection check` runs
# it, and the collection's cases, as data, into
# <prefix>/share/console-collection/cases/. An installed ./check reads its
# cases from there, and needs no CMake and no source tree.
#
# check_install()
#   After every golden_test() and readme_runs(): the cases are known then.

set(CHECK_INSTALL_DIR "lib/console-collection")
set(CHECK_CASES_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/console-collection/cases")

function(check_install)
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/check" DESTINATION "${CHECK_INSTALL_DIR}" COMPONENT check)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/checker/learnercheck"
    DESTINATION "${CHECK_INSTALL_DIR}/checker" COMPONENT check
    FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

  # ./check's cases, in the layout that ./check reads: each case's
  # expected data in a folder named <program>.<case>, which cases.tsv
  # names relative to itself; the programs in the collection's order
  # (programs); the compiler and the flags that build a learner's source
  # as the collection's Debug build builds its own (check-flags: the
  # system's C++ compiler first, then a flag a line, not this build's
  # flags, which may be a package's or a cross compiler's); and each
  # program's own flags (check-program-flags.tsv). Made anew at each
  # configure, and installed whole.
  set(cases_dir "${PROJECT_BINARY_DIR}/check-cases")
  file(REMOVE_RECURSE "${cases_dir}")
  get_property(cases GLOBAL PROPERTY GOLDEN_CASES)
  string(REPLACE "\n" ";" cases "${cases}")
  set(table "")
  foreach(line IN LISTS cases)
    if(line STREQUAL "")
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 program)
    list(GET fields 2 case)
    list(GET fields 3 expected)
    list(REMOVE_AT fields 3)
    list(INSERT fields 3 "${program}.${case}")
    list(JOIN fields "\t" row)
    string(APPEND table "${row}\n")
    file(COPY "${expected}/" DESTINATION "${cases_dir}/${program}.${case}")
  endforeach()
  file(WRITE "${cases_dir}/cases.tsv" "${table}")
  get_property(programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
  set(program_flags "")
  foreach(program IN LISTS programs)
    get_property(flags GLOBAL PROPERTY CHECK_FLAGS_${program})
    if(flags)
      list(JOIN flags "\t" flags)
      string(APPEND program_flags "${program}\t${flags}\n")
    endif()
  endforeach()
  file(WRITE "${cases_dir}/check-program-flags.tsv" "${program_flags}")
  # The error model: each program's mistakes (<program>.mistakes beside
  # its source), made into sources that ./check builds and runs as it
  # runs a learner's (cmake/mistakes.py).
  set(model "")
  foreach(program IN LISTS programs)
    get_property(source GLOBAL PROPERTY CONSOLE_SOURCE_${program})
    string(REGEX REPLACE "\\.cpp$" ".mistakes" mistakes "${source}")
    if(EXISTS "${mistakes}")
      list(APPEND model ${program} "${source}" "${mistakes}")
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}" "${mistakes}")
    endif()
  endforeach()
  # ./check's own configure (CHECK_TESTS off) makes no model of a source
  # that a learner edited in place; any other fails on it.
  set(lenient "")
  if(NOT CHECK_TESTS)
    set(lenient --lenient)
  endif()
  execute_process(COMMAND "${Python3_EXECUTABLE}" -B "${PROJECT_SOURCE_DIR}/cmake/mistakes.py" ${lenient}
      "${cases_dir}" ${model}
    RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "The error model cannot be made: ${why}")
  endif()
  list(JOIN programs "\n" programs)
  file(WRITE "${cases_dir}/programs" "${programs}\n")
  file(WRITE "${cases_dir}/version" "${PROJECT_VERSION}\n")
  set(settings_options "$<TARGET_PROPERTY:program_settings,INTERFACE_COMPILE_OPTIONS>")
  file(GENERATE OUTPUT "${cases_dir}/check-flags"
    CONTENT "c++\n${CMAKE_CXX17_STANDARD_COMPILE_OPTION}\n-g\n$<JOIN:${settings_options},\n>\n")
  # Modes set, not left to the umask, so that every build installs the
  # same bytes.
  install(DIRECTORY "${cases_dir}/" DESTINATION "${CHECK_CASES_INSTALL_DIR}" COMPONENT check
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
endfunction()
