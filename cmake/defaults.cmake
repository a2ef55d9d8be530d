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
    target_link_options(${target} PRIVATE -static
      $<$<CONFIG:MinSizeRel,Release>:-s> -Wl,--gc-sections)
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
endfunction()

if(NOT MSVC)
  add_compile_options($<$<CONFIG:MinSizeRel>:-ffunction-sections> $<$<CONFIG:MinSizeRel>:-fdata-sections>)
endif()

# veskel_unicode_entry(target): the target's entry is wWinMain or wmain.
function(veskel_unicode_entry target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()
