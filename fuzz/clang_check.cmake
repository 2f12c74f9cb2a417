# Configures a clang build folder (no tests, benchmarks or sanitizers) and builds the pitch and
# tempo analysis libraries in it. In: SOURCE, BINARY, CLANGXX.
string(REGEX REPLACE "\\+\\+(-[0-9]+)?$" "\\1" clang "${CLANGXX}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja
                        "-DCMAKE_C_COMPILER=${clang}" "-DCMAKE_CXX_COMPILER=${CLANGXX}" -DCMAKE_BUILD_TYPE=Release
                        -DZANDREL_VOCREST_TESTS=OFF -DZANDREL_VOCREST_BENCH=OFF
                RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "clang configure failed in ${BINARY}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}"
                        --target zandrel_vocrest_analysis_pitch zandrel_vocrest_analysis_tempo
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the pitch and tempo analysis libraries do not compile with ${CLANGXX}")
endif()
