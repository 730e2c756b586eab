# tarn_soname(<variable> <library file>): the name the shared library file says
# it is loaded by (its SONAME, such as libjq.so.1), for a library the program
# opens itself when first needed instead of linking it.
function(tarn_soname variable file)
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${real}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(NOT failed EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "cannot read the SONAME of ${file}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
