# The exes the release ships, each linked with its map below.
set(VESKEL_SHIPPED_EXES VeskelTray service-sim reference-service windows-check)

# What `./dev release` takes from this build, in generated/release.env (KEY='VALUE' lines, read
# by tools/release/make-release.sh, never run as a script): the version, the product name, the
# targets to build and the files they make, the compiler, linker and cmake (for BUILDINFO) and the
# folder of the shipped exes' linker maps. The client library's static library and public
# headers (its PUBLIC_HEADER property) go into the release when a target veskel_client exists;
# without it they are left out; so is the 64-bit library without a target client64
# (cmake/client64.cmake). Written once the whole project is configured, wherever that target
# is added.
function(veskel_write_release_env)
  set(targets ${VESKEL_SHIPPED_EXES})
  set(lines
    "VESKEL_VERSION='${PROJECT_VERSION}'"
    "VESKEL_PRODUCT_NAME='${PRODUCT_DISPLAY_NAME}'"
    "VESKEL_PUBLISHER='${VESKEL_PUBLISHER}'"
    "VESKEL_HELP_URL='${VESKEL_HELP_URL}'"
    "VESKEL_ABOUT_URL='${VESKEL_ABOUT_URL}'"
    "VESKEL_PROGRAM='$<TARGET_FILE:VeskelTray>'"
    "VESKEL_SERVICE_SIM='$<TARGET_FILE:service-sim>'"
    "VESKEL_COMPILER='${CMAKE_CXX_COMPILER}'"
    "VESKEL_LINKER='${CMAKE_LINKER}'"
    "VESKEL_CMAKE='${CMAKE_COMMAND}'"
    "VESKEL_LINK_MAPS='${PROJECT_BINARY_DIR}/link-maps'"
    "VESKEL_REFERENCE_SERVICE='$<TARGET_FILE:reference-service>'"
    "VESKEL_WINDOWS_CHECK='$<TARGET_FILE:windows-check>'")
  if(TARGET veskel_client)
    list(APPEND targets veskel_client)
    get_target_property(headers veskel_client PUBLIC_HEADER)
    list(JOIN headers " " headers)
    # Its sources as compiled, for the kit (objects of another target: that target's sources).
    get_target_property(items veskel_client SOURCES)
    set(sources)
    foreach(item IN LISTS items)
      if(item MATCHES "^\\$<TARGET_OBJECTS:(.+)>$")
        get_target_property(item ${CMAKE_MATCH_1} SOURCES)
      endif()
      foreach(source IN LISTS item)
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR}/client)
        list(APPEND sources ${source})
      endforeach()
    endforeach()
    list(JOIN sources " " sources)
    list(APPEND lines
      "VESKEL_CLIENT_LIBRARY='$<TARGET_FILE:veskel_client>'"
      "VESKEL_CLIENT_HEADERS='${headers}'"
      "VESKEL_CLIENT_SOURCES='${sources}'")
  endif()
  # The stand-in EAP method library, which the kit ships for trying it under Wine.
  list(APPEND targets standin_default)
  list(APPEND lines "VESKEL_STANDIN='$<TARGET_FILE:standin_default>'")
  if(TARGET client64)
    list(APPEND targets client64)
    list(APPEND lines "VESKEL_CLIENT_LIBRARY_64='${VESKEL_CLIENT64_LIBRARY}'")
  endif()
  list(JOIN targets " " targets)
  list(APPEND lines "VESKEL_RELEASE_TARGETS='${targets}'")
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/generated/release.env CONTENT "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL veskel_write_release_env)

# The linker's map of each shipped exe and of the kit's stand-in DLL, in link-maps/: which
# archive members and objects of the toolchain went in, which THIRD-PARTY-NOTICES must name
# (tools/release/notices-check.py). The map changes nothing in the file.
if(NOT MSVC)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/link-maps)
  foreach(shipped IN LISTS VESKEL_SHIPPED_EXES ITEMS standin_default)
    target_link_options(${shipped} PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/link-maps/${shipped}.map)
  endforeach()
endif()
