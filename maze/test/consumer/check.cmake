# Installs the build tree (or, with SOURCE_DIR, an optimized build of it made afresh with
# CXX_COMPILER) into a fresh prefix; then, with each compiler in COMPILERS (separated
# by '|'), configures and builds the consumer project against that prefix alone and checks that
# it prints what the installed program prints, in each of the text forms. With PYTHON, imports
# the installed Python module from MODULE_DIR under the prefix and checks its mazes too. STEPS is
# the file of the steps that the library's check shares with this one.
include("${STEPS}")
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(output_of variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

if(SOURCE_DIR)
  # An optimized (Release, link-time optimized) build of the project afresh, its install tried.
  set(BUILD_DIR "${WORK_DIR}/release-build")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=Release -DMAZE_BUILD_TESTS=OFF -DMAZE_BUILD_PYTHON=OFF
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
  run(${CMAKE_COMMAND} --build "${BUILD_DIR}" -j 8)
endif()
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(forms text unicode svg)
foreach(form IN LISTS forms)
  output_of(expected_${form} "${prefix}/bin/maze" --solve -f ${form} -s 7 20 40)
endforeach()

string(REPLACE "|" ";" compilers "${COMPILERS}")
foreach(compiler IN LISTS compilers)
  get_filename_component(name "${compiler}" NAME)
  message(STATUS "consumer: ${compiler}")
  set(build "${WORK_DIR}/${name}")
  build_consumer("${build}" "${prefix}" "${compiler}" "${CXX_FLAGS}")
  foreach(form IN LISTS forms)
    output_of(printed "${build}/consumer" ${form})
    if(NOT printed STREQUAL expected_${form})
      message(FATAL_ERROR "the consumer built with ${compiler} printed another maze (${form})")
    endif()
  endforeach()
endforeach()

if(PYTHON)
  message(STATUS "Python module: ${prefix}/${MODULE_DIR}")
  foreach(form IN LISTS forms)
    output_of(printed ${CMAKE_COMMAND} -E env "PYTHONPATH=${prefix}/${MODULE_DIR}"
              PYTHONDONTWRITEBYTECODE=1 "${PYTHON}" "${CONSUMER_DIR}/print_maze.py" "${prefix}"
              ${form})
    if(NOT printed STREQUAL expected_${form})
      message(FATAL_ERROR "the installed Python module printed another maze (${form})")
    endif()
  endforeach()
endif()
