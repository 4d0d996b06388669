# The ARMv6-M layer shared by the ARM boards (boards/armv6m): the kernel's port and the SysTick tick
# driver compiled for the host against the recording fake chip of tests/support (its chip/ folder comes
# first on the include path, so Reg.h and ArmCore.h are the recording ones).
set(FAKE_CHIP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/support)
set(ARMV6M_DIR ${CORVANE_ROOT}/boards/armv6m)

set(FAKE_CHIP_INCLUDES ${FAKE_CHIP_DIR}/chip ${FAKE_CHIP_DIR} ${ARMV6M_DIR} ${CORVANE_ROOT}/boards/kl25z
  ${CORVANE_ROOT}/boards/qemu ${CORVANE_ROOT}/boards/common)

# The fake chip, compiled once for the ARM boards' tests.
add_library(fake_chip OBJECT ${FAKE_CHIP_DIR}/FakeChip.cpp)
target_include_directories(fake_chip BEFORE PRIVATE ${FAKE_CHIP_INCLUDES})
target_link_libraries(fake_chip PRIVATE corvane_headers)
target_compile_options(fake_chip PRIVATE -O0)

# fake_chip_test(NAME src...): a host test of ARM board code over the fake chip.
function(fake_chip_test name)
  corvane_test(${name} ${ARGN} FIRMWARE PE_LDD)
  target_link_libraries(${name} PRIVATE fake_chip)
  target_include_directories(${name} BEFORE PRIVATE ${FAKE_CHIP_INCLUDES})
endfunction()

fake_chip_test(armv6m_port_test
  ${CMAKE_CURRENT_SOURCE_DIR}/armv6m/port_test.cpp
  ${ARMV6M_DIR}/port.cpp
  ${ARMV6M_DIR}/RTOSTICKLDD1.cpp
  ${ARMV6M_DIR}/CpuCore.cpp)

# The ARM images' string routines, under prefixed names beside the host's C library.
set(ARMV6M_STRING_ROUTINES ${ARMV6M_DIR}/StringRoutines.cpp)
corvane_test(armv6m_string_test ${CMAKE_CURRENT_SOURCE_DIR}/armv6m/StringRoutines_test.cpp ${ARMV6M_STRING_ROUTINES})
# On the board the compiler knows their declarations; under other names here they have none.
set_source_files_properties(${ARMV6M_STRING_ROUTINES} PROPERTIES COMPILE_OPTIONS -Wno-missing-declarations
  COMPILE_DEFINITIONS "memset=armv6m_memset;strlen=armv6m_strlen;strcmp=armv6m_strcmp;strncmp=armv6m_strncmp;strncpy=armv6m_strncpy")
