# The developer's scripts and data of tools/ and fuzz/corpus/: flashing refuses a bad image, a fuzz
# campaign stops at one Ctrl-C, the soak refuses bad options, an up-to-date build is silent, the seed
# corpus is what its generators write, GDB sees source lines, a release is reproducible. Reads the
# kl25z, qemu and fuzz build folders that `make check` builds first.
corvane_needs(NEEDS_SCRIPTS_BUILDS "kl25z build-fuzz" ${CORVANE_KL25Z_BUILD}/corvane-kl25z.elf
  ${CORVANE_FUZZ_BUILD}/fuzz-util ${CORVANE_FUZZ_BUILD}/fuzz-shell)
add_test(NAME tools_scripts_test
  COMMAND ${NEEDS_SCRIPTS_BUILDS} ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_scripts.py)
set_tests_properties(tools_scripts_test PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE ${CORVANE_SKIP_CODE} ENVIRONMENT
  "KL25Z_BUILD=${CORVANE_KL25Z_BUILD};FUZZ_BUILD=${CORVANE_FUZZ_BUILD};CORVANE_SOAK=$<TARGET_FILE:corvane-soak>;HOST_BUILD=${CMAKE_BINARY_DIR}")
add_test(NAME fuzz_corpus_seeds COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/fuzz/corpus/test_seeds.py)

# Two `make release` builds of the checked-out commit in two folders: the same .bin, .srec, .hex.
add_test(NAME release_reproducible COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_release.py)
set_tests_properties(release_reproducible PROPERTIES TIMEOUT 900 SKIP_REGULAR_EXPRESSION "skipped: the sources are not")

# GDB on the ARM images: source lines, steps and backtraces; make qemu-debug's port checks.
corvane_needs(NEEDS_ARM_IMAGES "kl25z build-qemu" ${QEMU_ELF} ${CORVANE_KL25Z_BUILD}/corvane-kl25z.elf)
add_test(NAME tools_debug_test COMMAND ${NEEDS_ARM_IMAGES} ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_debug.py)
set_tests_properties(tools_debug_test PROPERTIES TIMEOUT 300 LABELS qemu SKIP_RETURN_CODE ${CORVANE_SKIP_CODE}
  ENVIRONMENT "QEMU_ELF=${QEMU_ELF};KL25Z_BUILD=${CORVANE_KL25Z_BUILD}")

# The instruction-count benchmark's trace analysis (bench/insncount) on a hand-made image and trace.
add_test(NAME bench_insncount_analysis COMMAND ${Python3_EXECUTABLE} -m unittest -v test_insncount
         WORKING_DIRECTORY ${CORVANE_ROOT}/bench/insncount)
