# The SDK's version: one line "MAJOR.MINOR.PATCH" in the VERSION file at the top of the
# source tree. The project version, the DLLs' version resources, the CMake package's
# version file and the release archive's name all come from it.
function(zor_read_version file out)
  file(STRINGS ${file} lines LIMIT_COUNT 1)
  if(NOT lines MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${file}: expected one line MAJOR.MINOR.PATCH, found '${lines}'")
  endif()
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# zor_version_resource(<target> <description>): gives a Windows DLL or program a
# version resource (file and product version, description, original file name).
function(zor_version_resource target description)
  if(NOT ZOR_WINDOWS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(ZOR_RC_FILETYPE VFT_APP)
    set(ZOR_RC_FILE ${name}.exe)
  else()
    set(ZOR_RC_FILETYPE VFT_DLL)
    set(ZOR_RC_FILE ${name}.dll)
  endif()
  set(ZOR_RC_NAME ${name})
  set(ZOR_RC_DESCRIPTION "${description}")
  set(ZOR_VERSION ${PROJECT_VERSION})
  set(ZOR_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc ${CMAKE_BINARY_DIR}/version/${name}.rc)
  set(obj ${CMAKE_BINARY_DIR}/version/${name}.rc.obj)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  # Compiled by windres on its own (not as an RC language source), so that the
  # targets' C and C++ options never reach the resource compiler.
  if(NOT ZOR_WINDRES)
    find_program(ZOR_WINDRES NAMES ${CMAKE_RC_COMPILER} x86_64-w64-mingw32-windres windres REQUIRED)
  endif()
  add_custom_command(OUTPUT ${obj}
    COMMAND ${ZOR_WINDRES} --input-format=rc --output-format=coff -i ${rc} -o ${obj}
    DEPENDS ${rc}
    COMMENT "Version resource of ${ZOR_RC_FILE}")
  target_sources(${target} PRIVATE ${obj})
endfunction()
