# What `./dev release` takes from this build, in generated/release.env (KEY='VALUE' lines, read
# by tools/release/make-release.sh, never run as a script): the version, the product name, the
# targets to build and the files they make. The client library's header(s) and static library
# go into the release when a target veskel_client exists; without it they are left out.
set(release_targets VeskelTray service-sim)
set(release_lines
  "VESKEL_VERSION='${PROJECT_VERSION}'"
  "VESKEL_PRODUCT_NAME='${PRODUCT_DISPLAY_NAME}'"
  "VESKEL_PROGRAM='$<TARGET_FILE:VeskelTray>'"
  "VESKEL_SERVICE_SIM='$<TARGET_FILE:service-sim>'")
if(TARGET veskel_client)
  list(APPEND release_targets veskel_client)
  file(GLOB client_headers ${PROJECT_SOURCE_DIR}/client/*.h ${PROJECT_SOURCE_DIR}/client/include/*.h)
  list(JOIN client_headers " " client_headers)
  list(APPEND release_lines
    "VESKEL_CLIENT_LIBRARY='$<TARGET_FILE:veskel_client>'"
    "VESKEL_CLIENT_HEADERS='${client_headers}'")
endif()
list(JOIN release_targets " " release_targets)
list(APPEND release_lines "VESKEL_RELEASE_TARGETS='${release_targets}'")
list(JOIN release_lines "\n" release_text)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/generated/release.env CONTENT "${release_text}\n")
