# zorlib40Config.cmake - the zorlib40 SDK as a CMake package.
#
#   find_package(zorlib40 4.0 REQUIRED)       # with -DCMAKE_PREFIX_PATH=<the SDK folder>
#   target_link_libraries(myhost PRIVATE zorlib40::zorlib40)
#   zorlib40_copy_dlls(myhost)                # the DLLs next to myhost.exe after each build
#
# Imported targets:
#   zorlib40::zorlib40    zorlib40.dll, the imaging library hosts call (include/zorlib40.h);
#                         brings zorlib40::zorbase40 with it
#   zorlib40::zorbase40   zorbase40.dll, the base runtime (include/zorbase40.h)
#   zorlib40::zorcodec40  zorcodec40.dll, the codec library (include/zorcodec40.h)
#   zorlib40::plugin      what a format plug-in builds against: include/zorplugin40.h with
#                         zorbase40 and zorcodec40 (a plug-in never links zorlib40 itself)
#
# The DLLs are the imported locations (IMPORTED_LOCATION), so $<TARGET_FILE:...> and
# $<TARGET_RUNTIME_DLLS:...> name them. The import libraries follow the consumer's
# compiler: lib/msvc/<name>.lib for MSVC and every compiler that speaks its ABI (clang-cl,
# clang --target=*-windows-msvc), lib/lib<name>.dll.a for mingw-w64.
#
# The SDK is 64-bit Windows only (the version file refuses 32-bit consumers). The file
# needs CMake 3.16 or newer and changes no policy of the project that finds it.
if(CMAKE_VERSION VERSION_LESS 3.16)
  set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
  set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "zorlib40 needs CMake 3.16 or newer")
  return()
endif()

get_filename_component(_zor_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

# The consumer's ABI: MSVC's when any enabled language's compiler is MSVC or simulates it.
set(_zor_msvc_abi OFF)
if(MSVC)
  set(_zor_msvc_abi ON)
else()
  get_property(_zor_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  foreach(_zor_lang IN LISTS _zor_languages)
    if(CMAKE_${_zor_lang}_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_${_zor_lang}_COMPILER_ID STREQUAL "MSVC")
      set(_zor_msvc_abi ON)
    endif()
  endforeach()
endif()

foreach(_zor_name IN ITEMS zorbase40 zorcodec40 zorlib40)
  if(_zor_msvc_abi)
    set(_zor_implib "${_zor_prefix}/lib/msvc/${_zor_name}.lib")
  else()
    set(_zor_implib "${_zor_prefix}/lib/lib${_zor_name}.dll.a")
  endif()
  set(_zor_dll "${_zor_prefix}/bin/${_zor_name}.dll")
  foreach(_zor_file IN ITEMS "${_zor_implib}" "${_zor_dll}")
    if(NOT EXISTS "${_zor_file}")
      set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
      set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "zorlib40: ${_zor_file} is missing from the SDK")
      return()
    endif()
  endforeach()
  if(NOT TARGET zorlib40::${_zor_name})
    add_library(zorlib40::${_zor_name} SHARED IMPORTED)
    set_target_properties(zorlib40::${_zor_name} PROPERTIES
      IMPORTED_LOCATION "${_zor_dll}"
      IMPORTED_IMPLIB "${_zor_implib}"
      INTERFACE_INCLUDE_DIRECTORIES "${_zor_prefix}/include")
  endif()
endforeach()

if(NOT TARGET zorlib40::plugin)
  set_property(TARGET zorlib40::zorlib40 PROPERTY INTERFACE_LINK_LIBRARIES zorlib40::zorbase40)
  set_property(TARGET zorlib40::zorcodec40 PROPERTY INTERFACE_LINK_LIBRARIES zorlib40::zorbase40)
  add_library(zorlib40::plugin INTERFACE IMPORTED)
  set_target_properties(zorlib40::plugin PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_zor_prefix}/include"
    INTERFACE_LINK_LIBRARIES "zorlib40::zorbase40;zorlib40::zorcodec40")
endif()

set(zorlib40_INCLUDE_DIR "${_zor_prefix}/include")
set(zorlib40_BIN_DIR "${_zor_prefix}/bin")

# zorlib40_copy_dlls(<target>): after each build of <target>, copy the three DLLs into
# the folder of its output file (a host finds them there at run time).
function(zorlib40_copy_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            $<TARGET_FILE:zorlib40::zorlib40> $<TARGET_FILE:zorlib40::zorbase40> $<TARGET_FILE:zorlib40::zorcodec40>
            $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

unset(_zor_prefix)
unset(_zor_msvc_abi)
unset(_zor_languages)
unset(_zor_lang)
unset(_zor_name)
unset(_zor_implib)
unset(_zor_dll)
unset(_zor_file)
