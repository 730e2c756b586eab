# cmake -DWRITER=<WriteVersion.cmake> -DWORK=<scratch folder> -P version_test.cmake
# The build's version in a scratch git repository: the release alone on its
# tag, "+g<commit>" off it, ".dirty" with modified files, the override as given.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/repo)
# WORK itself is no checkout, even inside the build folder of one.
get_filename_component(parent ${WORK} DIRECTORY)
set(ENV{GIT_CEILING_DIRECTORIES} ${parent})

function(git)
  execute_process(COMMAND git -c user.name=t -c user.email=t@t ${ARGN}
                  WORKING_DIRECTORY ${WORK}/repo RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
endfunction()

function(expect want)
  cmake_parse_arguments(ARG "" "OVERRIDE;SOURCE_DIR" "" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ARG_SOURCE_DIR} -DRELEASE=0.1.0
                          -DOVERRIDE=${ARG_OVERRIDE} -DSOURCE=${WORK}/version.cpp
                          -DTEXT=${WORK}/version.txt -P ${WRITER}
                  RESULT_VARIABLE rc)
  file(STRINGS ${WORK}/version.txt got)
  file(READ ${WORK}/version.cpp source)
  string(REPLACE "\\" "\\\\" literal "${want}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  string(FIND "${source}" "buildVersion = \"${literal}\";" at)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL want OR at EQUAL -1)
    message(FATAL_ERROR "want ${want}, got ${got} (${rc}):\n${source}")
  endif()
endfunction()

expect(0.1.0 SOURCE_DIR ${WORK})  # not a checkout
git(init -q)
file(WRITE ${WORK}/repo/a "a\n")
git(add a)
git(commit -qm one)
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${WORK}/repo
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
expect(0.1.0+g${commit} SOURCE_DIR ${WORK}/repo)
git(tag v0.0.9)
expect(0.1.0+g${commit} SOURCE_DIR ${WORK}/repo)
git(tag v0.1.0)
expect(0.1.0 SOURCE_DIR ${WORK}/repo)
file(WRITE ${WORK}/repo/untracked "u\n")
expect(0.1.0 SOURCE_DIR ${WORK}/repo)
file(APPEND ${WORK}/repo/a "b\n")
expect(0.1.0+g${commit}.dirty SOURCE_DIR ${WORK}/repo)
expect(2.0.0-rc1 OVERRIDE 2.0.0-rc1 SOURCE_DIR ${WORK}/repo)
expect([[1"2]] OVERRIDE [[1"2]] SOURCE_DIR ${WORK}/repo)
file(REMOVE_RECURSE ${WORK})
