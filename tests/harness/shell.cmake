# The shell in-process: the firmware's shell, LED groups, parser chain and utilities (their objects,
# CORVANE_SHELL_IN_PROCESS_FIRMWARE, from host_firmware) over the fakes of the test-support library
# (tests/support: ShellInProcess.h), with the shell's model and the sent-lines oracle. Used by fuzz-shell and by the bad-input
# table (tests/shell/BadInput_test.cpp).
set(CORVANE_SHELL_IN_PROCESS_FIRMWARE FSSH1 LED LEDR LEDG LEDB Shell UTIL1 TmDt1 RxBuf3 Cpu TMOUT1 PE_LDD)
set(CORVANE_SHELL_IN_PROCESS ${CMAKE_CURRENT_LIST_DIR}/shell_model.cpp ${CMAKE_CURRENT_LIST_DIR}/sent_lines.cpp)
set(CORVANE_SHELL_IN_PROCESS_INCLUDES ${CORVANE_ROOT}/Sources ${CMAKE_CURRENT_LIST_DIR})
