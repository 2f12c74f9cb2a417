# Shared helpers for the component CMake files.

# zandrel_vocrest_component(<target> [PUBLIC deps...] [PRIVATE deps...])
# A library from every src/*.cpp of the calling folder (src/ subfolders too),
# with include/ as its public include folder.
function(zandrel_vocrest_component target)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT sources)
    message(STATUS "${target}: no sources yet, skipped")
    return()
  endif()
  foreach(dep IN LISTS ARG_PUBLIC ARG_PRIVATE)
    if(dep MATCHES "^zandrel_vocrest_" AND NOT TARGET ${dep})
      message(STATUS "${target}: needs ${dep}, which is not built yet, skipped")
      return()
    endif()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# zandrel_vocrest_tests(<component target> [LIBS extra...])
# One test program per tests/*_test.cpp, so that one broken test file cannot
# stop the others from building. Each test case becomes a ctest test.
function(zandrel_vocrest_tests component)
  if(NOT ZANDREL_VOCREST_TESTS OR NOT TARGET ${component})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  foreach(source IN LISTS test_sources)
    get_filename_component(stem "${source}" NAME_WE)
    set(test_target "${component}_${stem}")
    add_executable(${test_target} "${source}")
    target_include_directories(${test_target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
                                                      "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${test_target} PRIVATE ${component} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${test_target} PRIVATE
      ZANDREL_VOCREST_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      ZANDREL_VOCREST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${test_target}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600 LABELS ${component})
  endforeach()
endfunction()
