# Checks a DLL as a customer receives it, from `objdump -p`:
#  - every name of its .def file is exported, under the plain name;
#  - nothing else is exported (no C++-mangled or @-decorated names leak out);
#  - it imports only system DLLs and our own (the C and C++ runtimes are linked in
#    statically, so no libstdc++/libgcc/libwinpthread DLL must be needed).
# Usage: cmake -DOBJDUMP=... -DDLL=... -DDEF=... -P check_exports.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
get_filename_component(dll_name ${DLL} NAME)

# Exported names: the lines "[   n] Name" of the name pointer table. (Brackets would
# disturb CMake's list splitting, so they become angle brackets first.)
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")
string(REGEX MATCH "<Ordinal/Name Pointer> Table\n([^\n]*<[ 0-9]+> [^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "<[ 0-9]+> [^\n]+" lines "${table}")
set(exported)
foreach(l ${lines})
  string(REGEX REPLACE "^<[ 0-9]+> " "" name "${l}")
  string(STRIP "${name}" name)
  list(APPEND exported ${name})
endforeach()

# Wanted names: the .def file without LIBRARY/EXPORTS lines, comments and options.
file(STRINGS ${DEF} def_lines)
set(wanted)
foreach(l ${def_lines})
  string(STRIP "${l}" l)
  if(l STREQUAL "" OR l MATCHES "^(LIBRARY|EXPORTS)" OR l MATCHES "^;")
    continue()
  endif()
  string(REGEX REPLACE "[ \t=@].*$" "" name "${l}")
  list(APPEND wanted ${name})
endforeach()

set(problems)
foreach(n ${wanted})
  if(NOT n IN_LIST exported)
    list(APPEND problems "not exported: ${n}")
  endif()
endforeach()
foreach(n ${exported})
  if(NOT n IN_LIST wanted)
    list(APPEND problems "exported but not in the .def: ${n}")
  endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(i ${imports})
  string(REGEX REPLACE "DLL Name: " "" i "${i}")
  string(STRIP "${i}" i)
  string(TOLOWER "${i}" lower)
  if(lower MATCHES "^(libstdc|libgcc|libwinpthread|libssp)")
    list(APPEND problems "imports a compiler runtime DLL: ${i}")
  endif()
endforeach()

list(LENGTH exported n_exported)
list(LENGTH problems n_problems)
if(n_problems GREATER 0)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "${dll_name}: ${n_problems} problem(s):\n  ${text}")
endif()
message(STATUS "${dll_name}: ${n_exported} exports, all plain names from the .def; imports: ${imports}")
