# Installs the build tree into a fresh prefix, then configures, builds and runs the consumer
# project against that prefix alone, with the build's own compiler and flags. Then does the same
# against an optimized (Release, link-time optimized) install of the library built afresh, with
# each compiler in CONSUMER_COMPILERS (separated by '|'): what is installed links with any of them, whatever the
# library was built with.
include("${CMAKE_CURRENT_LIST_DIR}/consumer_steps.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# consume(NAME PREFIX COMPILER FLAGS): the consumer built in WORK_DIR/NAME against PREFIX, and run.
function(consume name prefix compiler flags)
  message(STATUS "consumer: ${name} (${compiler})")
  set(build "${WORK_DIR}/${name}")
  build_consumer("${build}" "${prefix}" "${compiler}" "${flags}")
  run("${build}/consumer")
endfunction()

set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
consume(this-build "${prefix}" "${CXX_COMPILER}" "${CXX_FLAGS}")

set(release_prefix "${WORK_DIR}/release-prefix")
run(${CMAKE_COMMAND} -S "${LIBRARY_DIR}" -B "${WORK_DIR}/release-library" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE=ON
    -DDSET3A_BUILD_TESTS=OFF "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/release-library")
run(${CMAKE_COMMAND} --install "${WORK_DIR}/release-library" --prefix "${release_prefix}")
string(REPLACE "|" ";" compilers "${CONSUMER_COMPILERS}")
foreach(compiler IN LISTS compilers)
  get_filename_component(compiler_name "${compiler}" NAME)
  consume(release-${compiler_name} "${release_prefix}" "${compiler}" "")
  if(compiler_name MATCHES "^g\\+\\+")
    # GCC's linker without the plugin that reads its bytecode.
    consume(release-${compiler_name}-no-plugin "${release_prefix}" "${compiler}"
            -fno-use-linker-plugin)
  endif()
endforeach()
