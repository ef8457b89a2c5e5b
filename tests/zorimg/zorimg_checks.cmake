# What the zorimg check scripts share: counted failures (zorimg_check_summary reports
# them at the end), expectations, paths as the program sees them and running it.
# Include after ZORIMG and EMULATOR are set.
# Failures are counted and reported together at the end.
set_property(GLOBAL PROPERTY zorimg_failures 0)
function(fail message)
  message(SEND_ERROR "${message}")
  get_property(n GLOBAL PROPERTY zorimg_failures)
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY zorimg_failures ${n})
endfunction()
# expect(<have> <want> <what>): numbers equal
function(expect have want what)
  if(NOT "${have}" EQUAL "${want}")
    fail("${what}: have ${have}, want ${want}")
  endif()
endfunction()
# expect_match(<text> <regex> <what>)
function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    fail("${what}: want /${regex}/ in:\n${text}")
  endif()
endfunction()

# Paths as the program sees them: Windows programs under Wine get drive Z: paths.
function(host_path path out)
  if(EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# zorimg(<args...>): runs the program; sets rc, out and err
function(zorimg)
  execute_process(COMMAND ${EMULATOR} ${ZORIMG} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Ends the script with an error when a check failed.
function(zorimg_check_summary what)
  get_property(n GLOBAL PROPERTY zorimg_failures)
  if(n GREATER 0)
    message(FATAL_ERROR "${n} ${what} check(s) failed")
  endif()
  message(STATUS "${what}: all checks passed")
endfunction()
