# Shell tests: the engine, the LED component and the shell task over the fakes of the kernel, the UART
# and PWM drivers and the CPU layer (tests/support), with a clock whose reads can fail and stand-ins
# for the LED groups (tests/support); and the bad-input table, the shell in-process as fuzz-shell runs it.

# The status report's build line is compared whole: the shell engine of these tests is compiled as on
# 5 March 2013 at 09:07:02 UTC, the one object of the shell built with other flags than the firmware's.
add_library(shell_stamped_FSSH1 OBJECT ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp)
target_link_libraries(shell_stamped_FSSH1 PRIVATE corvane_headers)
set_property(TARGET shell_stamped_FSSH1 PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1362474422)

# shell_test(NAME src... FIRMWARE component...): a shell test over the stamped shell engine.
function(shell_test name)
  corvane_test(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE shell_stamped_FSSH1)
endfunction()

set(SHELL_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/shell)

shell_test(FSSH1_test ${SHELL_TESTS}/FSSH1_test.cpp FIRMWARE TmDt1 UTIL1 RxBuf3)
shell_test(FSSH1_reader_test ${SHELL_TESTS}/FSSH1_reader_test.cpp FIRMWARE TmDt1 UTIL1 RxBuf3)
shell_test(FSSH1_clock_test ${SHELL_TESTS}/FSSH1_clock_test.cpp ${CORVANE_ROOT}/tests/support/FakeClock.cpp
  FIRMWARE UTIL1 RxBuf3)
shell_test(LED_test ${SHELL_TESTS}/LED_test.cpp
  FIRMWARE LED LEDR LEDG LEDB PE_LDD TmDt1 Shell UTIL1 RxBuf3)
shell_test(Shell_test ${SHELL_TESTS}/Shell_test.cpp ${CORVANE_ROOT}/tests/support/FakeLedParsers.cpp
  FIRMWARE Shell Application TmDt1 UTIL1 RxBuf3)

# The bad-input table.
include(${CORVANE_ROOT}/tests/harness/shell.cmake)
corvane_test(BadInput_test ${SHELL_TESTS}/BadInput_test.cpp ${CORVANE_SHELL_IN_PROCESS}
  FIRMWARE ${CORVANE_SHELL_IN_PROCESS_FIRMWARE})
target_include_directories(BadInput_test PRIVATE ${CORVANE_SHELL_IN_PROCESS_INCLUDES})

# The oracle of the board fuzz target and the soak: what ran against what was sent.
corvane_test(SentLines_test ${CMAKE_CURRENT_SOURCE_DIR}/shell/SentLines_test.cpp ${CORVANE_ROOT}/tests/harness/sent_lines.cpp)
target_include_directories(SentLines_test PRIVATE ${CORVANE_ROOT}/tests/harness)
