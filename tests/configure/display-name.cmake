# The product's display name at configure time: a value with a double quote or a backslash is
# refused with a message that names the setting; any other value reaches the generated header
# exactly as given, and so does the client library's start-up title. Run as
# `cmake -DSOURCE=DIR -DSCRATCH=DIR -P display-name.cmake`.
set(refused [[Veskel "Credential" Helper]] [[Veskel\Credential Helper]] [[Helper\]])
set(accepted [[Veskel's Credential Helper & Co. (Wi-Fi) 100%]])

function(configure_with value result_var output_var)
  file(REMOVE_RECURSE ${SCRATCH})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -DBUILD_TESTING=OFF
                          "-DPRODUCT_DISPLAY_NAME=${value}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(value IN LISTS refused)
  configure_with("${value}" result output)
  if(result EQUAL 0)
    message(SEND_ERROR "configure accepted PRODUCT_DISPLAY_NAME=${value}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "PRODUCT_DISPLAY_NAME must not contain a double quote")
    message(SEND_ERROR "configure refused PRODUCT_DISPLAY_NAME=${value} without naming the setting:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

configure_with("${accepted}" result output)
if(NOT result EQUAL 0)
  message(SEND_ERROR "configure refused PRODUCT_DISPLAY_NAME=${accepted}:\n${output}")
  math(EXPR failures "${failures} + 1")
else()
  # The program's generated header, and the client library's, which carries the same text as
  # the title a service passes.
  foreach(check "generated/product.h;PRODUCT_DISPLAY_NAME" "client/veskel_client_title.h;VC_PROGRAM_TITLE")
    list(GET check 0 path)
    list(GET check 1 macro)
    file(READ ${SCRATCH}/${path} header)
    string(FIND "${header}" "#define ${macro} L\"${accepted}\"\n" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${path} does not carry the name as given:\n${header}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${SCRATCH})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} display-name check(s) failed")
endif()
