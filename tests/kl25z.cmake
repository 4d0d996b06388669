# Tests of the real board's layer on the host: the KL25Z drivers and the ARMv6-M port compiled for
# the host against a fake chip (tests/kl25z/fake comes first on their include path, so Reg.h and
# ArmCore.h are the recording ones); then the checks of the kl25z image in build/kl25z.
set(KL25Z_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/kl25z)
set(KL25Z_BOARD_DIR ${CORVANE_ROOT}/boards/kl25z)
set(ARMV6M_DIR ${CORVANE_ROOT}/boards/armv6m)

function(kl25z_host_test name)
  corvane_test(${name} ${ARGN} ${KL25Z_TEST_DIR}/FakeChip.cpp ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${KL25Z_TEST_DIR}/fake ${KL25Z_TEST_DIR} ${ARMV6M_DIR}
                             ${KL25Z_BOARD_DIR})
endfunction()

kl25z_host_test(kl25z_drivers_test
  ${KL25Z_TEST_DIR}/AS1_test.cpp
  ${KL25Z_TEST_DIR}/Cpu_KL25Z_test.cpp
  ${KL25Z_TEST_DIR}/PwmLdd_test.cpp
  ${KL25Z_TEST_DIR}/FakeKernel.cpp
  ${KL25Z_BOARD_DIR}/AS1.cpp
  ${KL25Z_BOARD_DIR}/Cpu_KL25Z.cpp
  ${KL25Z_BOARD_DIR}/PwmLdd.cpp
  ${ARMV6M_DIR}/Nvic.cpp)

kl25z_host_test(armv6m_port_test
  ${KL25Z_TEST_DIR}/port_test.cpp
  ${ARMV6M_DIR}/port.cpp
  ${ARMV6M_DIR}/RTOSTICKLDD1.cpp
  ${ARMV6M_DIR}/CpuCore.cpp)
