# The test-support library: one fake of each boundary the host tests, the fuzz targets and the
# benchmarks meet (the CPU layer, the kernel's heap, critical section and task calls, the serial
# channel's events, the UART and PWM drivers, a stdio record for the shell). A static library: a
# program takes from it only the fakes of the boundaries it does not supply itself, each fake
# being a file of its own.
set(CORVANE_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(corvane_test_support STATIC
  ${CORVANE_SUPPORT_DIR}/ChipSettings.cpp
  ${CORVANE_SUPPORT_DIR}/CpuStatus.cpp
  ${CORVANE_SUPPORT_DIR}/Critical.cpp
  ${CORVANE_SUPPORT_DIR}/DriverBoundary.cpp
  ${CORVANE_SUPPORT_DIR}/FakeAS1.cpp
  ${CORVANE_SUPPORT_DIR}/FakeCpu.cpp
  ${CORVANE_SUPPORT_DIR}/FakePwm.cpp
  ${CORVANE_SUPPORT_DIR}/Fakes.cpp
  ${CORVANE_SUPPORT_DIR}/Halt.cpp
  ${CORVANE_SUPPORT_DIR}/Heap.cpp
  ${CORVANE_SUPPORT_DIR}/InterruptMask.cpp
  ${CORVANE_SUPPORT_DIR}/SerialEvents.cpp
  ${CORVANE_SUPPORT_DIR}/ShellInProcess.cpp
  ${CORVANE_SUPPORT_DIR}/StdioRecord.cpp
  ${CORVANE_SUPPORT_DIR}/Tasks.cpp
  ${CORVANE_SUPPORT_DIR}/Transcript.cpp)
target_include_directories(corvane_test_support PUBLIC ${CORVANE_SUPPORT_DIR} ${FIRMWARE_INCLUDE_DIRS}
  ${CORVANE_ROOT}/boards/host)
# Test code: no need for the optimiser, which takes most of the compile time under the sanitizers.
target_compile_options(corvane_test_support PRIVATE -O0)
