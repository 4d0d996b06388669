# The shell in-process: the firmware's shell, LED groups, parser chain and utilities over the faked
# board edge of this folder. Used by fuzz-shell and by the bad-input table (tests/shell/BadInput_test.cpp).
set(CORVANE_SHELL_IN_PROCESS
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp ${CORVANE_ROOT}/Generated_Code/LED.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDR.cpp ${CORVANE_ROOT}/Generated_Code/LEDG.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDB.cpp ${CORVANE_ROOT}/Sources/Shell.cpp
  ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
  ${CORVANE_ROOT}/Generated_Code/RxBuf3.cpp ${CORVANE_ROOT}/Generated_Code/Cpu.cpp
  ${CORVANE_ROOT}/Generated_Code/TMOUT1.cpp ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_fakes.cpp ${CMAKE_CURRENT_LIST_DIR}/stdio_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_model.cpp)
set(CORVANE_SHELL_IN_PROCESS_INCLUDES ${CORVANE_ROOT}/Sources ${CMAKE_CURRENT_LIST_DIR})
