# require_binary64(<target>)
#
# Makes every double operation of the programs that link <target> round to
# IEEE 754 binary64 exactly as written, so that they print the same digits
# on every processor.
#
# A compiler that evaluates doubles in a wider format keeps intermediate
# results unrounded until it stores them: 32-bit x86 code for the x87 unit
# computes in 80-bit registers. That turns c * 1.8 + 32 into one rounding,
# rounds some results twice (first to the x87's 64-bit significand, then to
# 53 bits), and compares unrounded sums in loops, so that a temperature
# that no longer grows when stored still looks as if it did. On x86 such a
# compiler is switched to SSE2 arithmetic, which rounds each operation to
# binary64. Elsewhere (the 68881 of m68k evaluates in extended precision
# too) no flag is known that does the same, and the configuration stops.
#
# What the compiler does decides this, not the processor's name: with only
# CMAKE_CXX_COMPILER set (i686-linux-gnu-g++, or g++ -m32),
# CMAKE_SYSTEM_PROCESSOR names the host. The compiler states its evaluation
# format in __FLT_EVAL_METHOD__, 0 meaning each operation in its own type,
# and its target in macros such as __i386__.
#
# Fused multiply-adds are a separate matter: -ffp-contract=off, set with the
# other shared settings, forbids them.

include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# _binary64_check(<variable> <condition>): sets <variable> when the
# preprocessor condition holds for the compiler with the current
# CMAKE_REQUIRED_FLAGS.
macro(_binary64_check variable condition)
  check_cxx_source_compiles("
#if !(${condition})
#error \"condition does not hold\"
#endif
int main() { return 0; }
" ${variable})
endmacro()

function(require_binary64 target)
  set(binary64 "defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0")
  set(sse2 -msse2 -mfpmath=sse)
  list(JOIN sse2 " " sse2_text)

  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  _binary64_check(DOUBLES_EVALUATED_AS_BINARY64 "${binary64}")
  if(NOT DOUBLES_EVALUATED_AS_BINARY64)
    # SSE2 is a remedy on x86 alone; other compilers do not know the flags.
    _binary64_check(COMPILER_TARGETS_X86 "defined(__i386__) || defined(__x86_64__)")
    if(COMPILER_TARGETS_X86)
      set(CMAKE_REQUIRED_FLAGS "${sse2_text}")
      _binary64_check(DOUBLES_EVALUATED_AS_BINARY64_WITH_SSE2 "${binary64}")
    endif()
  endif()
  cmake_pop_check_state()

  if(DOUBLES_EVALUATED_AS_BINARY64)
    message(STATUS "Double operations round to binary64")
  elseif(DOUBLES_EVALUATED_AS_BINARY64_WITH_SSE2)
    message(STATUS "Double operations round to binary64 with SSE2 arithmetic (${sse2_text})")
    target_compile_options(${target} INTERFACE ${sse2})
  else()
    message(FATAL_ERROR
      "${CMAKE_CXX_COMPILER} does not round each double operation to binary64: "
      "its __FLT_EVAL_METHOD__ is not 0, so it evaluates them in a wider format "
      "or does not say in which. No setting known to this build (on x86: "
      "${sse2_text}) changes that, and the programs would print other digits "
      "with it than on every other target, so this build stops here.")
  endif()
endfunction()
