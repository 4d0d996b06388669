# Static analysis of the firmware and every board layer: this build's compile commands (the host
# board) first, then the ARM boards' builds that `make check` configures before the host's ctest.
set(CORVANE_ANALYSIS_BUILDS ${CMAKE_BINARY_DIR} ${CORVANE_ROOT}/build/kl25z ${CORVANE_ROOT}/build/qemu
  CACHE STRING "Build folders whose compile_commands.json the static analysis reads, host first")
set(analysed "")
foreach(build IN LISTS CORVANE_ANALYSIS_BUILDS)
  if(NOT build STREQUAL CMAKE_BINARY_DIR)
    list(APPEND analysed ${build}/compile_commands.json)
  endif()
endforeach()
corvane_needs(NEEDS_ARM_BUILDS "kl25z build-qemu" ${analysed})
foreach(tool cppcheck clang-tidy)
  add_test(NAME static_analysis.${tool}
    COMMAND ${NEEDS_ARM_BUILDS} python3 ${CORVANE_ROOT}/tools/static-analysis/run.py ${tool} ${CORVANE_ANALYSIS_BUILDS})
  # The longest tests of the suite: they start first (ctest has no timings yet in a fresh build folder),
  # so that the short tests fill the other cores beside them instead of leaving them a long tail.
  set_tests_properties(static_analysis.${tool} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE ${CORVANE_SKIP_CODE} COST 1000)
endforeach()

# The sources' layout against .clang-format (tools/format.sh rewrites them).
add_test(NAME format COMMAND ${CORVANE_ROOT}/tools/format.sh --check)
