# The developer's scripts and data of tools/ and fuzz/corpus/: flashing refuses a bad image, a fuzz
# campaign stops at one Ctrl-C, the soak refuses bad options, the seed corpus is what its
# generators write. Reads the kl25z and fuzz build folders that `make check` builds first.
add_test(NAME tools_scripts_test COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_scripts.py)
set_tests_properties(tools_scripts_test PROPERTIES TIMEOUT 300 ENVIRONMENT
  "KL25Z_BUILD=${CORVANE_KL25Z_BUILD};FUZZ_BUILD=${CORVANE_FUZZ_BUILD};CORVANE_SOAK=$<TARGET_FILE:corvane-soak>")
add_test(NAME fuzz_corpus_seeds COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/fuzz/corpus/test_seeds.py)
