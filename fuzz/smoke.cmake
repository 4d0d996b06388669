# A short, deterministic run of one fuzz target, as a ctest test:
#   cmake -DFUZZER=<binary> -DCORPUS=<seed folder> -DSCRATCH=<folder> -DRUNS=<n> -P smoke.cmake
#   cmake -DFUZZER=<binary> -DREPLAY=<folder> -P smoke.cmake      (each file in it run once)
# The seed corpus is read, never written: new inputs go to SCRATCH, emptied first.
if(NOT EXISTS "${FUZZER}")
  message(FATAL_ERROR "${FUZZER} is missing: build the fuzz preset first (make check)")
endif()
if(DEFINED REPLAY)
  file(GLOB inputs "${REPLAY}/*")
  if(NOT inputs)
    message(FATAL_ERROR "no input in ${REPLAY}")
  endif()
  execute_process(COMMAND "${FUZZER}" ${inputs} RESULT_VARIABLE rc)
else()
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
  execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -seed=1 -print_final_stats=1 "${SCRATCH}" "${CORPUS}"
    RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); the crashing input is in the working folder (crash-*)")
endif()
