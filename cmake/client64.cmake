# The 64-bit client library that the release ships beside the 32-bit one: this project again, in
# client-only mode, cross-compiled for x86_64 inside this build (client64/), so that a release
# (and each copy that tests/release/reproducible.sh builds) makes both widths from one build.
# Its tests live in a build of their own (./dev build: build/win64-client).
if(MSVC OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()
include(ExternalProject)
set(VESKEL_CLIENT64_DIR ${PROJECT_BINARY_DIR}/client64)
ExternalProject_Add(client64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VESKEL_CLIENT64_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DVESKEL_CLIENT_ONLY=ON -DBUILD_TESTING=OFF
    -DPRODUCT_DISPLAY_NAME=${PRODUCT_DISPLAY_NAME}
  BUILD_BYPRODUCTS ${VESKEL_CLIENT64_DIR}/client/libveskel_client.a
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD OFF)
set(VESKEL_CLIENT64_LIBRARY ${VESKEL_CLIENT64_DIR}/client/libveskel_client.a)
