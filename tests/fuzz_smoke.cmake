# Fuzz smoke runs: each target of the fuzz preset (build/fuzz, which `make check` builds before this
# ctest) for a fixed number of executions from the seed corpus with a fixed seed.
set(CORVANE_FUZZ_BUILD ${CORVANE_ROOT}/build/fuzz CACHE PATH "Build folder of the fuzz preset")
# corvane_fuzz_smoke(TARGET CORPUS RUNS [MAX_LEN]): with MAX_LEN, no input it adds may be longer.
function(corvane_fuzz_smoke target corpus runs)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-smoke/${target})
  file(MAKE_DIRECTORY ${work})
  corvane_needs(needs fuzz ${CORVANE_FUZZ_BUILD}/${target})
  add_test(NAME fuzz_smoke.${target}
    COMMAND ${needs} ${CMAKE_COMMAND} -DFUZZER=${CORVANE_FUZZ_BUILD}/${target}
      -DCORPUS=${CORVANE_ROOT}/fuzz/corpus/${corpus} -DSCRATCH=${work}/corpus -DRUNS=${runs}
      -DMAX_LEN=${ARGV3} -P ${CORVANE_ROOT}/fuzz/smoke.cmake
    WORKING_DIRECTORY ${work})
  set_tests_properties(fuzz_smoke.${target} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
endfunction()

corvane_fuzz_smoke(fuzz-util util 200000)
corvane_fuzz_smoke(fuzz-shell shell 20000 256)
corvane_fuzz_smoke(fuzz-board board 2000 256)
corvane_fuzz_smoke(fuzz-script script 20000)

# Regression inputs: each crash a campaign found, kept in fuzz/regressions/<target>/ and replayed once
# per file by the target of the fuzz preset.
file(GLOB regression_dirs LIST_DIRECTORIES true ${CORVANE_ROOT}/fuzz/regressions/*)
foreach(dir ${regression_dirs})
  if(IS_DIRECTORY ${dir})
    get_filename_component(target ${dir} NAME)
    corvane_needs(needs fuzz ${CORVANE_FUZZ_BUILD}/fuzz-${target})
    add_test(NAME fuzz_regressions.${target}
      COMMAND ${needs} ${CMAKE_COMMAND} -DFUZZER=${CORVANE_FUZZ_BUILD}/fuzz-${target} -DREPLAY=${dir}
        -P ${CORVANE_ROOT}/fuzz/smoke.cmake)
    set_tests_properties(fuzz_regressions.${target} PROPERTIES SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
  endif()
endforeach()
