# Installs the Windows build into a fresh SDK folder (what `tools/build.sh sdk` puts into
# dist/) and checks that the parts a host needs are there.
#   cmake -DBUILD=<build tree> -DPREFIX=<SDK folder> -P install_sdk.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed")
endif()
set(missing)
foreach(f bin/zorlib40.dll bin/zorbase40.dll bin/zorcodec40.dll include/zorlib40.h include/zorplugin40.h lib/libzorlib40.dll.a
          lib/msvc/zorlib40.lib lib/cmake/zorlib40/zorlib40Config.cmake lib/cmake/zorlib40/zorlib40ConfigVersion.cmake doc/html/index.html
          examples/CMakeLists.txt LICENSE.txt README.txt)
  if(NOT EXISTS ${PREFIX}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "the SDK in ${PREFIX} lacks:\n  ${missing}")
endif()
message(STATUS "SDK installed into ${PREFIX}")
