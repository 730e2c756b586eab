# The version `tarn --version` shows. -DTARN_VERSION=... sets it outright;
# otherwise it is the project's version, and a build from a git checkout that
# is not exactly on that release's tag (v<version>) appends "+g<commit>", and
# ".dirty" when tracked files are modified. It is worked out at every build, not
# only when CMake configures, so a commit never leaves a stale version behind.
set(TARN_VERSION "" CACHE STRING "Version text of the build (default: from the project version and git)")

set(TARN_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/version.cpp)
set(TARN_VERSION_FILE ${CMAKE_BINARY_DIR}/generated/version.txt)
add_custom_target(tarn_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRELEASE=${PROJECT_VERSION}
          -DOVERRIDE=${TARN_VERSION} -DSOURCE=${TARN_VERSION_SOURCE} -DTEXT=${TARN_VERSION_FILE}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersion.cmake
  BYPRODUCTS ${TARN_VERSION_SOURCE} ${TARN_VERSION_FILE}
  COMMENT "Checking the version"
  VERBATIM)
