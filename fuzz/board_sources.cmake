# The simulated board in-process with the real firmware and kernel (boards/host's object libraries),
# watched by board_probe.cpp. Used by fuzz-board and by the soak (bench/soak.cpp).
set(CORVANE_BOARD_IN_PROCESS
  $<TARGET_OBJECTS:host_sim> $<TARGET_OBJECTS:host_port> $<TARGET_OBJECTS:host_drivers>
  $<TARGET_OBJECTS:host_firmware>
  ${CORVANE_ROOT}/boards/host/outside/quiet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/board_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/sent_lines.cpp)
set(CORVANE_BOARD_IN_PROCESS_INCLUDES ${FIRMWARE_INCLUDE_DIRS} ${CORVANE_ROOT}/boards/host ${CMAKE_CURRENT_LIST_DIR})
# The ring buffer's functions and the first command group (C++ names) wrapped by the probe.
set(CORVANE_BOARD_PROBE_LINK_OPTIONS
  -Wl,--wrap=_Z11RxBuf3_Initv -Wl,--wrap=_Z10RxBuf3_Puth -Wl,--wrap=_Z10RxBuf3_GetPh
  -Wl,--wrap=_Z17LEDR_ParseCommandPKhPbPK15FSSH1_StdIOType)
