# The compiler warnings of every vexolin target, as one INTERFACE target: the core, the module,
# the tests, the benchmarks and the fuzzing targets link `vexolin_warnings` instead of each
# keeping its own list.
include_guard(GLOBAL)

option(VEXOLIN_WERROR "Treat compiler warnings as errors" OFF)

add_library(vexolin_warnings INTERFACE)
target_compile_options(vexolin_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                  -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string concatenation as overlapping memcpy at -O2 (GCC bug 105329).
  target_compile_options(vexolin_warnings INTERFACE -Wno-restrict)
endif()
if(VEXOLIN_WERROR)
  target_compile_options(vexolin_warnings INTERFACE -Werror)
endif()
