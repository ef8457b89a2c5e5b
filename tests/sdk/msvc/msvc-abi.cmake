# Toolchain of the MSVC-ABI consumer test: clang-cl and lld-link on Linux, targeting
# x86_64-pc-windows-msvc. There is no Windows SDK or Microsoft C runtime here, so the
# programs are built without a C library: the test passes in ZOR_MSVC_RUNTIME, the
# objects of a minimal start-up (runtime_stub.c) and an import library of the three
# kernel32 functions it and the consumer use. A customer's MSVC or clang-cl build
# needs none of this: its own toolchain brings the Windows SDK and the C runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(ZOR_CLANG_CL NAMES clang-cl clang-cl-16 clang-cl-15 clang-cl-14 REQUIRED)
find_program(ZOR_LLD_LINK NAMES lld-link lld-link-16 lld-link-15 lld-link-14 REQUIRED)
find_program(ZOR_LLVM_LIB NAMES llvm-lib llvm-lib-16 llvm-lib-15 llvm-lib-14 REQUIRED)
find_program(ZOR_LLVM_RC NAMES llvm-rc llvm-rc-16 llvm-rc-15 llvm-rc-14)
find_program(ZOR_LLVM_MT NAMES llvm-mt llvm-mt-16 llvm-mt-15 llvm-mt-14)
set(CMAKE_C_COMPILER ${ZOR_CLANG_CL})
set(CMAKE_CXX_COMPILER ${ZOR_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER ${ZOR_LLD_LINK})
set(CMAKE_AR ${ZOR_LLVM_LIB})
if(ZOR_LLVM_RC)
  set(CMAKE_RC_COMPILER ${ZOR_LLVM_RC})
endif()
if(ZOR_LLVM_MT)
  set(CMAKE_MT ${ZOR_LLVM_MT})
endif()
# Compiler checks cannot link a program without a C runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No default C runtime libraries named in the objects, no stack cookies, no C library
# headers beyond the compiler's own.
set(CMAKE_C_FLAGS_INIT "/Zl /GS- -Xclang -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "/Zl /GS- /GR- -Xclang -ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:zor_start /manifest:no")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib /noentry /manifest:no")
set(CMAKE_C_STANDARD_LIBRARIES "${ZOR_MSVC_RUNTIME}" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "${ZOR_MSVC_RUNTIME}" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
