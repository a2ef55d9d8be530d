# Cross-compiles the 64-bit client library (and its tests) with Debian's mingw-w64: a 64-bit
# service links it. Its tests run under Wine in a 64-bit prefix (tools/wine-session --arch win64).
set(VESKEL_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
