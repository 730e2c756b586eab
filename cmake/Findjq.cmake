# Finds libjq (Debian: libjq-dev), which ships no CMake or pkg-config files,
# and provides the imported target jq::jq.
find_path(jq_INCLUDE_DIR jq.h)
find_library(jq_LIBRARY jq)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(jq REQUIRED_VARS jq_LIBRARY jq_INCLUDE_DIR)
if(jq_FOUND AND NOT TARGET jq::jq)
  add_library(jq::jq UNKNOWN IMPORTED)
  set_target_properties(jq::jq PROPERTIES IMPORTED_LOCATION ${jq_LIBRARY}
                                          INTERFACE_INCLUDE_DIRECTORIES ${jq_INCLUDE_DIR})
endif()
