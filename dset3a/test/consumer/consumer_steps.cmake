# The steps that the installed-package checks share: this folder's check.cmake and the maze
# program's include it. For scripts run with cmake -P that set CONSUMER_DIR (the consumer
# project) and GENERATOR.

# run(command...): runs the command; a failure ends the check, naming the command.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}")
  endif()
endfunction()

# build_consumer(BUILD PREFIX COMPILER FLAGS): the consumer project configured in BUILD against
# what is installed in PREFIX alone, with COMPILER and the compile flags FLAGS, and built.
function(build_consumer build prefix compiler flags)
  run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${compiler}"
      "-DCMAKE_CXX_FLAGS=${flags}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  run(${CMAKE_COMMAND} --build "${build}")
endfunction()
