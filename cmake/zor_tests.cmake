# Suites that need an optional tool (clang-cl, lld-link, llvm-dlltool, Doxygen) are
# left out when it is missing. tools/build.sh installs every such tool and configures
# with ZOR_ALL_TESTS=ON, so there a missing tool stops the configuration instead of
# quietly shrinking the test run.
option(ZOR_ALL_TESTS "Fail the configuration when a suite would be left out for a missing tool" OFF)

function(zor_suite_left_out reason)
  if(ZOR_ALL_TESTS)
    message(FATAL_ERROR "${reason}: install the tool (tools/build.sh lists the packages) or configure with -DZOR_ALL_TESTS=OFF")
  else()
    message(STATUS "${reason}")
  endif()
endfunction()
