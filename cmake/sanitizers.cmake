# Instrumented host builds: VESKEL_SANITIZE runs every target under AddressSanitizer and
# UndefinedBehaviorSanitizer (the first fault ends the run); VESKEL_FUZZ, with clang only, adds
# the coverage hooks of libFuzzer as well and builds the harnesses of tests/fuzz.
option(VESKEL_SANITIZE "Build every target with AddressSanitizer and UBSan" OFF)
option(VESKEL_FUZZ "Build the libFuzzer harnesses of the platform-free code (clang only)" OFF)

if(VESKEL_SANITIZE OR VESKEL_FUZZ)
  if(WIN32 OR MSVC)
    message(FATAL_ERROR "VESKEL_SANITIZE and VESKEL_FUZZ are host builds (gcc or clang)")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VESKEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VESKEL_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
  endif()
  # Coverage for the code under test; the harnesses link the fuzzer's main themselves.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
