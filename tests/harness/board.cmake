# The simulated board in-process with the real firmware and kernel: the board models (host_sim) and
# the firmware image (host_image, restored at each power-up), watched by
# board_watch.cpp and judged by the sent-lines oracle. Used by fuzz-board and by the soak
# (bench/soak.cpp): add CORVANE_BOARD_IN_PROCESS to the sources and link
# CORVANE_BOARD_IN_PROCESS_LIBRARIES.
set(CORVANE_BOARD_IN_PROCESS
  $<TARGET_OBJECTS:host_sim> $<TARGET_OBJECTS:host_probe>
  ${CORVANE_ROOT}/boards/host/outside/quiet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_watch.cpp ${CMAKE_CURRENT_LIST_DIR}/sent_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_model.cpp)
set(CORVANE_BOARD_IN_PROCESS_LIBRARIES host_image)
set(CORVANE_BOARD_IN_PROCESS_INCLUDES ${FIRMWARE_INCLUDE_DIRS} ${CORVANE_ROOT}/boards/host ${CMAKE_CURRENT_LIST_DIR})
# The harness and the probe are not what the fuzzer explores (see host_sim).
set(CORVANE_BOARD_HARNESS ${CORVANE_ROOT}/boards/host/outside/quiet.cpp ${CMAKE_CURRENT_LIST_DIR}/board_watch.cpp
  ${CORVANE_ROOT}/fuzz/fuzz_board.cpp ${CORVANE_ROOT}/bench/soak.cpp)
if(CORVANE_FUZZ)
  set_source_files_properties(${CORVANE_BOARD_HARNESS} PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()
