# Finds libjq (Debian: libjq-dev), which ships no CMake or pkg-config files,
# and provides its headers as the imported target jq::headers, the name the
# program opens it by as jq_SONAME (the program opens it itself, only for
# --jq), and the library linked as usual as jq::jq (for tests that compare with
# jq's own output).
find_path(jq_INCLUDE_DIR jq.h)
find_library(jq_LIBRARY jq)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(jq REQUIRED_VARS jq_LIBRARY jq_INCLUDE_DIR)
if(jq_FOUND AND NOT TARGET jq::headers)
  add_library(jq::headers INTERFACE IMPORTED)
  set_target_properties(jq::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${jq_INCLUDE_DIR})
  add_library(jq::jq UNKNOWN IMPORTED)
  set_target_properties(jq::jq PROPERTIES IMPORTED_LOCATION ${jq_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES
                                                                          ${jq_INCLUDE_DIR})
  include(${CMAKE_CURRENT_LIST_DIR}/TarnSoname.cmake)
  tarn_soname(jq_SONAME ${jq_LIBRARY})
endif()
