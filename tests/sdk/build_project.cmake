# Configures and builds a CMake project against an installed SDK, as a customer would:
#
#   cmake -DSOURCE=<project> -DBINARY=<build folder> -DPREFIX=<SDK folder>
#         -DTOOLCHAIN=<toolchain file> [-DGENERATOR=...] [-DMAKE_PROGRAM=...]
#         [-DEXTRA=<more -D options, ';'-separated>] -P build_project.cmake
#
# The build folder is made afresh, so nothing of an earlier run is reused.
cmake_minimum_required(VERSION 3.20)
foreach(v SOURCE BINARY PREFIX TOOLCHAIN)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "build_project.cmake: ${v} is not set")
  endif()
endforeach()
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
set(make_program)
if(MAKE_PROGRAM)
  set(make_program -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} ${make_program} -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX} ${EXTRA}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} against ${PREFIX} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} failed")
endif()
