# The release version is project(... VERSION x.y.z), nothing else. It goes into the program's
# manifest (assemblyIdentity, four parts: x.y.z.0) and, through cmake/release.cmake, into the
# MSI's ProductVersion and the names of the release files.

# Windows Installer compares only major.minor.build, within 255.255.65535, so a version that
# does not fit would make the major upgrade compare the wrong thing.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$"
   OR PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 255
   OR PROJECT_VERSION_PATCH GREATER 65535)
  message(FATAL_ERROR "project VERSION ${PROJECT_VERSION}: a release needs x.y.z with x, y <= 255, z <= 65535")
endif()
set(VESKEL_FILE_VERSION ${PROJECT_VERSION}.0)

# The manifest of an exe of ours (res/VeskelTray.manifest.in: the program's, which service-sim
# shares under its own assembly name), as generated/NAME.manifest.
function(veskel_manifest file_name assembly_name)
  set(VESKEL_MANIFEST_NAME ${assembly_name})
  configure_file(${PROJECT_SOURCE_DIR}/res/VeskelTray.manifest.in
    ${PROJECT_BINARY_DIR}/generated/${file_name}.manifest @ONLY)
endfunction()
veskel_manifest(VeskelTray Veskel.CredentialHelper)
