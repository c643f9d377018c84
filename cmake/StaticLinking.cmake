# link_statically(<target>)
#
# Links the programs that link <target> statically, so that they need no
# shared C++ library, and lets the linker drop every function and datum
# that no program uses (each compiled into a section of its own). Each of
# the two is done only where a test link shows that the linker takes it,
# as GNU ld and lld on Linux do; Apple's linker takes neither, and there
# the build stays a plain optimised one. The configuration says which.

include(CheckLinkerFlag)

function(link_statically target)
  check_linker_flag(CXX "-static" LINKER_LINKS_STATICALLY)
  check_linker_flag(CXX "-Wl,--gc-sections" LINKER_DROPS_UNUSED_SECTIONS)
  if(LINKER_LINKS_STATICALLY)
    target_link_options(${target} INTERFACE -static)
    message(STATUS "Programs are linked statically")
  else()
    message(STATUS "The linker cannot link statically: programs are linked as usual")
  endif()
  if(LINKER_DROPS_UNUSED_SECTIONS)
    target_compile_options(${target} INTERFACE -ffunction-sections -fdata-sections)
    target_link_options(${target} INTERFACE -Wl,--gc-sections)
    message(STATUS "Unused sections are dropped")
  endif()
endfunction()
