# Shell tests: the engine, the LED component and the shell task, over hand-written fakes of the
# kernel, the UART and PWM drivers and the CPU layer (tests/shell/).
set(SHELL_FAKES
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/Transcript.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/RecordingStdio.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FakeKernel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FakeAS1.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FakeCpu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/Fakes.cpp)
set(SHELL_UTIL_SOURCES
  ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp
  ${CORVANE_ROOT}/Generated_Code/RxBuf3.cpp)

# The status report's build line is compared whole: these tests are compiled as on 5 March 2013 at
# 09:07:02 UTC.
function(shell_build_stamp target)
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1362474422)
endfunction()

corvane_test(FSSH1_test
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FSSH1_test.cpp
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp
  ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
  ${SHELL_UTIL_SOURCES}
  ${SHELL_FAKES})
shell_build_stamp(FSSH1_test)

corvane_test(FSSH1_clock_test
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FSSH1_clock_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FailingClock.cpp
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp
  ${SHELL_UTIL_SOURCES}
  ${SHELL_FAKES})
shell_build_stamp(FSSH1_clock_test)

corvane_test(LED_test
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/LED_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FakePwm.cpp
  ${CORVANE_ROOT}/Generated_Code/LED.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDR.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDG.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDB.cpp
  ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp
  ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
  ${CORVANE_ROOT}/Sources/Shell.cpp
  ${SHELL_UTIL_SOURCES}
  ${SHELL_FAKES})
shell_build_stamp(LED_test)

corvane_test(Shell_test
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/Shell_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/FakeLedParsers.cpp
  ${CORVANE_ROOT}/Sources/Shell.cpp
  ${CORVANE_ROOT}/Sources/Application.cpp
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp
  ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
  ${SHELL_UTIL_SOURCES}
  ${SHELL_FAKES})

# The bad-input table: the shell in-process over the fakes of fuzz/.
include(${CORVANE_ROOT}/fuzz/shell_sources.cmake)
corvane_test(BadInput_test ${CMAKE_CURRENT_SOURCE_DIR}/shell/BadInput_test.cpp ${CORVANE_SHELL_IN_PROCESS})
target_include_directories(BadInput_test PRIVATE ${CORVANE_SHELL_IN_PROCESS_INCLUDES})
