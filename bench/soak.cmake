# The soak (bench/soak.cpp): the simulated board in-process for weeks of virtual time. Built on
# demand only (tools/soak.sh builds it in the bench preset, without sanitizers).
include(${CORVANE_ROOT}/tests/harness/board.cmake)
add_executable(corvane-soak EXCLUDE_FROM_ALL ${CORVANE_ROOT}/bench/soak.cpp ${CORVANE_BOARD_IN_PROCESS})
target_include_directories(corvane-soak PRIVATE ${CORVANE_BOARD_IN_PROCESS_INCLUDES})
target_link_libraries(corvane-soak PRIVATE ${CORVANE_BOARD_IN_PROCESS_LIBRARIES})
set_target_properties(corvane-soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(corvane-soak PRIVATE corvane_test_support)

# The receive path's figures (bench/receive.cpp): the shortest safe pause and the largest whole paste.
add_executable(corvane-receive EXCLUDE_FROM_ALL ${CORVANE_ROOT}/bench/receive.cpp ${CORVANE_BOARD_IN_PROCESS})
target_include_directories(corvane-receive PRIVATE ${CORVANE_BOARD_IN_PROCESS_INCLUDES})
target_link_libraries(corvane-receive PRIVATE ${CORVANE_BOARD_IN_PROCESS_LIBRARIES})
set_target_properties(corvane-receive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
