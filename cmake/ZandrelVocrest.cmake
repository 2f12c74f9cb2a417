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
  if(TARGET zandrel_vocrest_library_pch)
    target_precompile_headers(${target} REUSE_FROM zandrel_vocrest_library_pch)
  endif()
endfunction()

# The standard library headers nearly every unit of ours includes, parsed once per build
# instead of once per unit. Only the compiler's own and the test framework's headers go in:
# none of ours, so a change to one of our headers rebuilds no more than it did.
set(ZANDREL_VOCREST_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <numbers>
  <optional> <set> <span> <sstream> <string> <string_view> <thread> <tuple> <unordered_map>
  <utility> <variant> <vector>)

# Optimisation of the test programs' own units in the optimised builds.
set(ZANDREL_VOCREST_TEST_OPTIMISATION "$<$<NOT:$<CONFIG:Debug>>:-O1>")

# zandrel_vocrest_precompiled_headers()
# Makes the two shared precompiled headers: one for the libraries (position-independent code)
# and one for the test programs (position-independent executables, with the test framework),
# which the compiler keeps apart because the two code models differ.
function(zandrel_vocrest_precompiled_headers)
  if(NOT ZANDREL_VOCREST_STD_PCH)
    return()
  endif()
  set(unit "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
  add_library(zandrel_vocrest_library_pch OBJECT "${unit}")
  target_precompile_headers(zandrel_vocrest_library_pch PRIVATE
    ${ZANDREL_VOCREST_STD_HEADERS})
  if(ZANDREL_VOCREST_TESTS)
    add_library(zandrel_vocrest_tests_pch OBJECT "${unit}")
    set_target_properties(zandrel_vocrest_tests_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zandrel_vocrest_tests_pch PRIVATE -fPIE ${ZANDREL_VOCREST_TEST_OPTIMISATION})
    target_link_libraries(zandrel_vocrest_tests_pch PRIVATE GTest::gtest)
    target_precompile_headers(zandrel_vocrest_tests_pch PRIVATE
      <gtest/gtest.h> ${ZANDREL_VOCREST_STD_HEADERS})
  endif()
endfunction()

# zandrel_vocrest_inner_loops(<source>...)
# Sources of the calling folder whose loops carry detection and rendering (the network's
# convolution, the transforms, the resampler and render kernels, the beat decoder, the JSON
# reader): compiled optimised in the debug and sanitizer builds too, where at -O0 their small
# inline helpers stay calls and the tests that run them take several times as long. The
# sanitizers still check them. They skip the shared precompiled header, which is built at the
# folder's own optimisation.
function(zandrel_vocrest_inner_loops)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zandrel_vocrest_add_subfolders(<folder>...)
# Adds each listed subfolder that has a CMakeLists.txt, in the order given (layer order:
# a library's dependencies come before it).
# A folder named in ZANDREL_VOCREST_EXCLUDE by its path from the source root
# (zandrel-vocrest-analysis/tempo) is left out.
function(zandrel_vocrest_add_subfolders)
  file(RELATIVE_PATH here "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(folder IN LISTS ARGN)
    if("${here}/${folder}" IN_LIST ZANDREL_VOCREST_EXCLUDE)
      message(STATUS "${here}/${folder}: left out of this build")
    elseif(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# zandrel_vocrest_test_units(<test program>)
# How a test program's own units compile: against the tests' precompiled header, and for a quick
# build rather than for speed (the code under test keeps its optimisation): most of a test
# unit's compile is optimising the expanded assertions. Test programs made by hand call it too.
function(zandrel_vocrest_test_units program)
  target_compile_options(${program} PRIVATE ${ZANDREL_VOCREST_TEST_OPTIMISATION})
  if(TARGET zandrel_vocrest_tests_pch)
    target_precompile_headers(${program} REUSE_FROM zandrel_vocrest_tests_pch)
  endif()
endfunction()

# zandrel_vocrest_tests(<library target> [LIBS extra...])
# One test program, <target>_tests, from every tests/**/*_test.cpp of the calling folder, so
# that the link steps stay few as the libraries grow. A file named *no_allocation_test.cpp
# becomes a program of its own: it links the counting operator new. Each test case is a
# ctest test labelled with the library's name.
function(zandrel_vocrest_tests component)
  if(NOT ZANDREL_VOCREST_TESTS OR NOT TARGET ${component})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  set(shared_sources "")
  set(programs "")
  foreach(source IN LISTS test_sources)
    get_filename_component(stem "${source}" NAME_WE)
    if(stem MATCHES "no_allocation_test$")
      set(program "${component}_${stem}")
      add_executable(${program} "${source}")
      target_link_libraries(${program} PRIVATE zandrel_vocrest_testing_allocations)
      list(APPEND programs ${program})
    else()
      list(APPEND shared_sources "${source}")
    endif()
  endforeach()
  if(shared_sources)
    add_executable(${component}_tests ${shared_sources})
    list(APPEND programs ${component}_tests)
  endif()
  foreach(program IN LISTS programs)
    target_include_directories(${program} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
                                                  "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${program} PRIVATE ${component} ${ARG_LIBS} zandrel_vocrest_testing
                                             GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${program} PRIVATE
      ZANDREL_VOCREST_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      ZANDREL_VOCREST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    zandrel_vocrest_test_units(${program})
    # The programs look for network files only where they are installed and where a setting
    # names; tests name the source tree's models folder.
    gtest_discover_tests(${program}
      WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600 LABELS ${component}
        ENVIRONMENT "ZANDREL_VOCREST_NETWORKS_DIR=${CMAKE_SOURCE_DIR}/zandrel-vocrest-nn/models")
  endforeach()
endfunction()

# zandrel_vocrest_command_family(<target> NAMESPACE <namespace> [PUBLIC deps...] [PRIVATE deps...])
# A command family: every .cpp directly in src/ is one command, named after its file, holding
# its argument struct, the struct's record, its body and `CommandSpec row_<file name>()`;
# src/common/ holds what several commands of the family share. The family's `specs()`, which
# its public header declares in `zandrel_vocrest_commands::<namespace>`, is generated from the
# file list, so a new command is one new file.
function(zandrel_vocrest_command_family target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "PUBLIC;PRIVATE" ${ARGN})
  zandrel_vocrest_component(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(NOT TARGET ${target})
    return()
  endif()
  file(GLOB commands CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  list(SORT commands)
  set(declarations "")
  set(rows "")
  foreach(file IN LISTS commands)
    get_filename_component(stem "${file}" NAME_WE)
    string(APPEND declarations "CommandSpec row_${stem}();\n")
    string(APPEND rows "        row_${stem}(),\n")
  endforeach()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_specs.cpp")
  file(CONFIGURE OUTPUT "${generated}" @ONLY CONTENT
"// Generated from the command files of this family; edit the files, not this list.
#include <vector>

#include \"zandrel_vocrest_commands/command.h\"

namespace zandrel_vocrest_commands::${ARG_NAMESPACE} {

${declarations}
std::vector<CommandSpec> specs() {
    return {
${rows}    };
}

}  // namespace zandrel_vocrest_commands::${ARG_NAMESPACE}
")
  target_sources(${target} PRIVATE "${generated}")
  if(TARGET zandrel_vocrest_commands_pch)
    # In place of the libraries' shared header (a target reuses one precompiled header).
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM zandrel_vocrest_commands_pch)
  endif()
endfunction()

# zandrel_vocrest_plugin_module(<module target>)
# A plug-in library a host loads: our code compiled with hidden visibility, every static
# library's symbols kept local and references bound inside the library, so only the entry
# points the sources mark visible are exported and a host's own copies of the same libraries
# are never used by ours (nor ours by the host). Outside the sanitizer builds every symbol must
# resolve at link time.
function(zandrel_vocrest_plugin_module target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
  if(NOT ZANDREL_VOCREST_SANITIZE AND NOT ZANDREL_VOCREST_TSAN)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# zandrel_vocrest_install_plugin(<module target> SYSTEM <folder under the prefix> USER <folder under ~>)
# Installs a plug-in library as a target into the folder hosts search: under the install prefix
# (the system-wide `lib/vst3` and `lib/clap`), or, with ZANDREL_VOCREST_USER_PLUGINS on, under
# the installing user's home (`~/.vst3`, `~/.clap`), which is not under any prefix. The choice is
# read when the install runs, so `cmake -DZANDREL_VOCREST_USER_PLUGINS=ON -P cmake_install.cmake`
# changes it for one install: the step before the target's own install points the prefix at the
# home folder for it, the step after puts the prefix back. DESTDIR applies to both, and so does
# `--strip`, since the library is installed as a target.
function(zandrel_vocrest_install_plugin target)
  cmake_parse_arguments(ARG "" "SYSTEM;USER" "" ${ARGN})
  install(CODE "
    if(NOT DEFINED ZANDREL_VOCREST_USER_PLUGINS)
      set(ZANDREL_VOCREST_USER_PLUGINS [[${ZANDREL_VOCREST_USER_PLUGINS}]])
    endif()
    set(zandrel_vocrest_plugin_folder [[${ARG_SYSTEM}]])
    if(ZANDREL_VOCREST_USER_PLUGINS)
      if(\"\$ENV{HOME}\" STREQUAL \"\")
        message(FATAL_ERROR \"ZANDREL_VOCREST_USER_PLUGINS installs into the home folder, but HOME is not set\")
      endif()
      set(zandrel_vocrest_prefix_before_plugin \"\${CMAKE_INSTALL_PREFIX}\")
      set(CMAKE_INSTALL_PREFIX \"\$ENV{HOME}\")
      set(zandrel_vocrest_plugin_folder [[${ARG_USER}]])
    endif()")
  install(TARGETS ${target} LIBRARY DESTINATION "\${zandrel_vocrest_plugin_folder}")
  install(CODE "
    if(ZANDREL_VOCREST_USER_PLUGINS)
      set(CMAKE_INSTALL_PREFIX \"\${zandrel_vocrest_prefix_before_plugin}\")
    endif()")
endfunction()
