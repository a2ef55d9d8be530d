# GoogleTest: the host's prebuilt copy for the native build; built from the system's sources
# for the cross build (and for MSVC, where GTEST_SOURCE_DIR names a checkout of it).
include(GoogleTest)

if(NOT WIN32)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest_main)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(MSVC)
    set_property(TARGET gtest gtest_main PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

# veskel_add_gtest(NAME SOURCES... [LIBS libs...] [LOCK]): one test program, its tests
# discovered when ctest runs (never at build time: under Wine that would start a prefix in
# the middle of the build). LOCK serialises it with every other test that uses the program's
# global names (pipe, events, window class) in the shared Wine prefix.
function(veskel_add_gtest name)
  cmake_parse_arguments(ARG "LOCK" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  veskel_defaults(${name})
  veskel_link_static(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  # A label for the Windows workflow, which runs the test programs natively: "gtest", the
  # client library's "gtest-client" (one label each: a list would not reach the discovered tests).
  set(labels gtest)
  if(name MATCHES "client")
    set(labels gtest-client)
  endif()
  set(props TIMEOUT 120 LABELS "${labels}" ${ARG_PROPERTIES})
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK veskel_names)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
