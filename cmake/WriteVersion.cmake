# cmake -DSOURCE_DIR= -DRELEASE= [-DOVERRIDE=] -DSOURCE= -DTEXT= -P WriteVersion.cmake
cmake_policy(VERSION 3.25)
# Writes the build's version into the C++ file SOURCE and the text file TEXT,
# touching neither when the version has not changed (see TarnVersion.cmake).
set(version ${RELEASE})
if(NOT OVERRIDE STREQUAL "")
  set(version ${OVERRIDE})
else()
  execute_process(COMMAND git rev-parse --short HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    execute_process(COMMAND git tag --points-at HEAD --list v${RELEASE}
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND git status --porcelain --untracked-files=no
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT tag STREQUAL "v${RELEASE}" OR NOT changes STREQUAL "")
      string(APPEND version "+g${commit}")
    endif()
    if(NOT changes STREQUAL "")
      string(APPEND version ".dirty")
    endif()
  endif()
endif()

string(REPLACE "\\" "\\\\" literal "${version}")
string(REPLACE "\"" "\\\"" literal "${literal}")
file(CONFIGURE OUTPUT ${SOURCE} @ONLY CONTENT [[
#include "cmd/version.h"

namespace tarn::cmd {
const char* const buildVersion = "@literal@";
}
]])
file(CONFIGURE OUTPUT ${TEXT} @ONLY CONTENT "@version@\n")
