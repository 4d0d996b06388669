/* The translation unit in which GoogleTest's header is precompiled for the tests' own sources
 * (tests/CMakeLists.txt: corvane_test_pch); it holds nothing else. */
