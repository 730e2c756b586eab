# tarn_module(<name> [DEPS <targets>...]): the static library tarn_<name> from
# the .cpp files of src/<name>/.
function(tarn_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(tarn_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # Headers only, for now.
    add_library(tarn_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(tarn_${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarn_${name} ${scope} ${ARG_DEPS})
endfunction()

# tarn_test(<dir> [DEPS <targets>...]): one GoogleTest program, test_<dir>, from
# the .cpp files of tests/<dir>/, registered with CTest.
function(tarn_test dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${dir} ${sources})
  target_link_libraries(test_${dir} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${dir} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
