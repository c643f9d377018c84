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
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/checker/compare-case"
    DESTINATION "${CHECK_INSTALL_DIR}/checker" COMPONENT check)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/checker/learnercheck"
    DESTINATION "${CHECK_INSTALL_DIR}/checker" COMPONENT check
    FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

  # Each case's expected data in a folder named <program>.<case>, which
  # the installed cases.tsv names relative to itself.
  set(cases_dir "${PROJECT_BINARY_DIR}/installed-cases")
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
    install(DIRECTORY "${expected}/" DESTINATION "${CHECK_CASES_INSTALL_DIR}/${program}.${case}"
      COMPONENT check)
  endforeach()
  file(WRITE "${cases_dir}/cases.tsv" "${table}")
  # A learner's program is built with the system's C++ compiler, as the
  # collection's Debug build builds its own: not with the flags of this
  # build, which may be a package's or a cross compiler's.
  get_property(programs GLOBAL PROPERTY CONSOLE_PROGRAMS)
  list(JOIN programs "\n" programs)
  file(WRITE "${cases_dir}/programs.txt" "${programs}\n")
  set(settings_options "$<TARGET_PROPERTY:program_settings,INTERFACE_COMPILE_OPTIONS>")
  file(GENERATE OUTPUT "${cases_dir}/check-flags.txt"
    CONTENT "c++\n${CMAKE_CXX17_STANDARD_COMPILE_OPTION}\n-g\n$<JOIN:${settings_options},\n>\n")
  # Data, not documents: installed without the .txt that would say so.
  install(FILES "${cases_dir}/cases.tsv" "${PROJECT_BINARY_DIR}/check-program-flags.tsv"
    DESTINATION "${CHECK_CASES_INSTALL_DIR}" COMPONENT check)
  install(FILES "${cases_dir}/programs.txt" DESTINATION "${CHECK_CASES_INSTALL_DIR}"
    RENAME programs COMPONENT check)
  install(FILES "${cases_dir}/check-flags.txt" DESTINATION "${CHECK_CASES_INSTALL_DIR}"
    RENAME check-flags COMPONENT check)
endfunction()
