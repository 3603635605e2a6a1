# The program configures without the test and benchmark frameworks, which only the tests and
# the benchmarks need: the README's build (the release preset, which asks for the benchmarks)
# and a plain configure (which builds the tests by default) each say at configure time what
# they leave out, and still have the program to build.
file(REMOVE_RECURSE "${WORK_DIR}")

# configure(NAME MESSAGE LEFT_OUT ARGS...): configures into WORK_DIR/NAME with ARGS; the output
# must name MESSAGE, and the build must have the target maze and not LEFT_OUT.
function(configure name expected left_out)
  set(build "${WORK_DIR}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} ${ARGN} -B "${build}" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the configure failed (${status}):\n${out}")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the configure does not say '${expected}':\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target help
                  OUTPUT_VARIABLE targets RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT targets MATCHES "\\.\\.\\. maze\n" OR targets MATCHES
                                                                    "\\.\\.\\. ${left_out}\n")
    message(FATAL_ERROR "${name}: wants maze and not ${left_out} among the targets:\n${targets}")
  endif()
  message(STATUS "${name}: ${expected}")
endfunction()

configure(release "Google Benchmark 1.7 not found: the benchmarks (bench/) are not built"
          maze_bench --preset release)
configure(plain "GoogleTest 1.12 not found: the tests are not built" maze_test -S .)
