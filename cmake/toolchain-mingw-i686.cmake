# Cross-compiles the 32-bit Windows program with Debian's mingw-w64 (posix thread model,
# which GoogleTest needs for std::mutex). Its executables run under Wine through our runner.
set(VESKEL_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
