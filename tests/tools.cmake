# The developer's scripts and data of tools/ and fuzz/corpus/: flashing refuses a bad image, a fuzz
# campaign stops at one Ctrl-C, the soak refuses bad options, the seed corpus is what its
# generators write, GDB sees source lines, a release is reproducible. Reads the kl25z, qemu and
# fuzz build folders that `make check` builds first.
add_test(NAME tools_scripts_test COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_scripts.py)
set_tests_properties(tools_scripts_test PROPERTIES TIMEOUT 300 ENVIRONMENT
  "KL25Z_BUILD=${CORVANE_KL25Z_BUILD};FUZZ_BUILD=${CORVANE_FUZZ_BUILD};CORVANE_SOAK=$<TARGET_FILE:corvane-soak>")
add_test(NAME fuzz_corpus_seeds COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/fuzz/corpus/test_seeds.py)

# Two `make release` builds of the checked-out commit in two folders: the same .bin, .srec, .hex.
add_test(NAME release_reproducible COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_release.py)
set_tests_properties(release_reproducible PROPERTIES TIMEOUT 900 SKIP_REGULAR_EXPRESSION "skipped: the sources are not")

# GDB on the ARM images: source lines, steps and backtraces; make qemu-debug's port checks.
add_test(NAME tools_debug_test COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_debug.py)
set_tests_properties(tools_debug_test PROPERTIES TIMEOUT 300 LABELS qemu ENVIRONMENT
  "QEMU_ELF=${QEMU_ELF};KL25Z_BUILD=${CORVANE_KL25Z_BUILD}")
