# Compiler and linker settings every target of ours gets, for mingw-w64, MSVC and the host.

if(WIN32)
  enable_language(RC)
endif()

set(VESKEL_LTO_TARGETS veskel_portable veskel_win32 VeskelTray)

# veskel_defaults(target): warnings as errors, no exceptions, no RTTI, Unicode Win32 for XP.
function(veskel_defaults target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /GR- /EHs-c- /utf-8)
    target_compile_definitions(${target} PRIVATE _HAS_EXCEPTIONS=0 _CRT_SECURE_NO_WARNINGS)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE
      _WIN32_WINNT=0x0501 WINVER=0x0501 WIN32_LEAN_AND_MEAN NOMINMAX)
    if(NOT MSVC)
      target_compile_options(${target} PRIVATE -municode)
      # Nothing throws, so nothing unwinds: no .eh_frame tables (4 KiB of the program's file).
      target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables)
      # The program and the two libraries it is made of are optimised across files when linked
      # (2 KiB off the exe). Programs that link the libraries without -flto still get this
      # step from the linker plugin.
      if(target IN_LIST VESKEL_LTO_TARGETS)
        target_compile_options(${target} PRIVATE $<$<CONFIG:MinSizeRel>:-flto>)
        target_link_options(${target} PRIVATE $<$<CONFIG:MinSizeRel>:-flto>)
      endif()
    endif()
  endif()
endfunction()

# veskel_link_static(target): the target imports only system DLLs (no libstdc++, libgcc or
# winpthread DLLs); stripped in size-optimised builds. A wWinMain/wmain entry also needs
# `-municode` on its link line (veskel_unicode_entry).
function(veskel_link_static target)
  if(WIN32 AND NOT MSVC)
    # No link time stamp in the PE header, so the same sources give the same bytes.
    target_link_options(${target} PRIVATE -static
      $<$<CONFIG:MinSizeRel,Release>:-s> -Wl,--gc-sections -Wl,--no-insert-timestamp)
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
endfunction()

if(NOT MSVC)
  add_compile_options($<$<CONFIG:MinSizeRel>:-ffunction-sections> $<$<CONFIG:MinSizeRel>:-fdata-sections>)
endif()

# Reproducible Windows builds: the same commit gives the same files from any checkout and build
# folder at any time. Paths that reach an object (__FILE__, debug info) are written relative to
# the source and build roots (the build root's map comes last, so it wins inside the source);
# archives carry no time stamps, owners or modes (ar's D); the PE time stamp is left out at link
# (veskel_link_static). windres writes no time into its objects. GCC names the link-time
# optimiser's sections and symbols from a random number unless it is given a seed: each
# object's own path in the build, which is the same in every build folder.
if(WIN32 AND NOT MSVC)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILE_OBJECT
      "<CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -frandom-seed=<OBJECT> -o <OBJECT> -c <SOURCE>")
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
elseif(MSVC)
  add_compile_options(/Brepro)
  add_link_options(/Brepro)
endif()

# veskel_harden(target): the loader's protections for a shipped exe. It may be loaded at any
# address (relocations kept), its data is never executable, it is terminal-server aware, and it
# carries NO_SEH: GNU ld writes no SafeSEH table, and nothing in the program registers an SEH
# handler (GCC has no __try; it unwinds with DWARF tables and is built without exceptions), so
# the loader may refuse every handler in the image. MSVC gives the same, with SafeSEH.
function(veskel_harden target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE
      -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware -Wl,--no-seh)
  elseif(MSVC)
    target_link_options(${target} PRIVATE /DYNAMICBASE /NXCOMPAT /TSAWARE)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE /SAFESEH)  # x86 only
    endif()
  endif()
endfunction()

# veskel_unicode_entry(target): the target's entry is wWinMain or wmain.
function(veskel_unicode_entry target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()

# What Add/Remove Programs shows for the release's MSI: the publisher and the help and about
# links (cmake/release.cmake passes them on). A publisher who ships the MSI under its own name
# sets them (cmake -D...).
set(VESKEL_PUBLISHER "Veskel" CACHE STRING "Publisher of the MSI (Manufacturer; Add/Remove Programs)")
set(VESKEL_HELP_URL "https://veskel.example/support" CACHE STRING "Help link of the MSI in Add/Remove Programs")
set(VESKEL_ABOUT_URL "https://veskel.example/" CACHE STRING "About link of the MSI in Add/Remove Programs")
foreach(setting VESKEL_PUBLISHER VESKEL_HELP_URL VESKEL_ABOUT_URL)
  # The values go as they are into the MSI's XML source and into release.env's quotes.
  if(${setting} STREQUAL "" OR ${setting} MATCHES "[\"'<>&]")
    message(FATAL_ERROR "${setting} must be set and hold no quote, <, > or &; given: ${${setting}}")
  endif()
endforeach()
