# Fuzz smoke runs: each target of the fuzz preset (build/fuzz, which `make check` builds before this
# ctest) for a fixed number of executions from the seed corpus with a fixed seed.
set(CORVANE_FUZZ_BUILD ${CORVANE_ROOT}/build/fuzz CACHE PATH "Build folder of the fuzz preset")
# corvane_fuzz_smoke(TARGET CORPUS RUNS)
function(corvane_fuzz_smoke target corpus runs)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-smoke/${target})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz_smoke.${target}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=${CORVANE_FUZZ_BUILD}/${target}
      -DCORPUS=${CORVANE_ROOT}/fuzz/corpus/${corpus} -DSCRATCH=${work}/corpus -DRUNS=${runs}
      -P ${CORVANE_ROOT}/fuzz/smoke.cmake
    WORKING_DIRECTORY ${work})
  set_tests_properties(fuzz_smoke.${target} PROPERTIES TIMEOUT 300)
endfunction()

corvane_fuzz_smoke(fuzz-util util 200000)
corvane_fuzz_smoke(fuzz-shell shell 20000)
corvane_fuzz_smoke(fuzz-board board 2000)

# Regression inputs: each crash a campaign found, kept in fuzz/regressions/<target>/ and replayed once
# per file by the target of the fuzz preset.
file(GLOB regression_dirs LIST_DIRECTORIES true ${CORVANE_ROOT}/fuzz/regressions/*)
foreach(dir ${regression_dirs})
  if(IS_DIRECTORY ${dir})
    get_filename_component(target ${dir} NAME)
    add_test(NAME fuzz_regressions.${target}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=${CORVANE_FUZZ_BUILD}/fuzz-${target} -DREPLAY=${dir}
        -P ${CORVANE_ROOT}/fuzz/smoke.cmake)
  endif()
endforeach()
