cmake_policy(VERSION 3.20)
# fuzz-board from its checkpoint against fuzz-board from a real power-up per input: over the seed
# corpus, each input must end at the same virtual time with the same bytes both ways and the same
# number of waits and interrupts (FUZZ_BOARD_VERBOSE's figures).
#   cmake -DFUZZER=build/fuzz/fuzz-board -DCORPUS=fuzz/corpus/board -P board_checkpoint.cmake
file(GLOB inputs ${CORPUS}/*)
list(SORT inputs)
foreach(mode warm cold)
  if(mode STREQUAL "cold")
    set(cold FUZZ_BOARD_COLD=1)
  else()
    set(cold "")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FUZZ_BOARD_VERBOSE=1 ${cold} ${FUZZER} ${inputs}
    RESULT_VARIABLE status ERROR_VARIABLE log OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fuzz-board (${mode}) failed:\n${log}")
  endif()
  string(REGEX MATCHALL "fuzz-board: [^\n]*" figures_${mode} "${log}")
endforeach()
list(LENGTH figures_warm runs)
if(runs EQUAL 0 OR NOT figures_warm STREQUAL figures_cold)
  message(FATAL_ERROR "from the checkpoint:\n${figures_warm}\nfrom power-ups:\n${figures_cold}")
endif()
message(STATUS "${runs} runs, the same figures from the checkpoint and from power-ups")
