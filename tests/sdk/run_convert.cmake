# The convert example on the bundled picture: into the example plug-in's format (gray,
# 320 x 240) and back into a bitmap after a quarter turn; each step must succeed and
# report the expected page.
#   cmake -DRUN=<wine-run.sh> -DBIN=<examples bin> -DSAMPLE= -DZSK= -DBMP= -P run_convert.cmake
cmake_minimum_required(VERSION 3.20)
function(convert expect)
  execute_process(COMMAND ${RUN} ${BIN}/convert.exe ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  message(STATUS "convert ${ARGN}\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "convert failed (exit code ${rc}):\n${err}")
  endif()
  if(NOT out MATCHES "${expect}")
    message(FATAL_ERROR "convert's report lacks '${expect}'")
  endif()
endfunction()
convert("page 0: 320 x 240.*written" ${SAMPLE} ${ZSK} --scale 320x240 --gray)
convert("ZSK - Skeleton raw, 1 page.*page 0: 240 x 320, page format 5.*written" ${ZSK} ${BMP} --rotate 90)
