# Tests of the KL25Z board's layer on the host: its drivers compiled for the host against the fake
# chip (armv6m.cmake); then the checks of the kl25z image in build/kl25z.
set(KL25Z_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/kl25z)
set(KL25Z_BOARD_DIR ${CORVANE_ROOT}/boards/kl25z)

fake_chip_test(kl25z_drivers_test
  ${KL25Z_TEST_DIR}/AS1_test.cpp
  ${KL25Z_TEST_DIR}/Cpu_KL25Z_test.cpp
  ${KL25Z_TEST_DIR}/PwmLdd_test.cpp
  ${KL25Z_BOARD_DIR}/AS1.cpp
  ${KL25Z_BOARD_DIR}/Cpu_KL25Z.cpp
  ${KL25Z_BOARD_DIR}/PwmLdd.cpp
  ${ARMV6M_DIR}/Nvic.cpp)

# The kl25z image in build/kl25z (`make check` builds it before these run): its size against the
# targets, its vectors and flash configuration field, its stack depths; and the tools' own tests.
find_program(PYTHON3 python3 REQUIRED)
set(CORVANE_KL25Z_BUILD ${CORVANE_ROOT}/build/kl25z CACHE PATH "Build folder of the kl25z preset, which these tests read")
set(KL25Z_BUILD ${CORVANE_KL25Z_BUILD})
set(KL25Z_TOOLS ${CORVANE_ROOT}/tools/kl25z)
corvane_needs(NEEDS_KL25Z kl25z ${KL25Z_BUILD}/corvane-kl25z.elf)
add_test(NAME kl25z_size COMMAND ${NEEDS_KL25Z} ${PYTHON3} ${KL25Z_TOOLS}/size_report.py --check ${KL25Z_BUILD})
add_test(NAME kl25z_image COMMAND ${NEEDS_KL25Z} ${PYTHON3} ${CORVANE_ROOT}/tools/armv6m/image_check.py kl25z ${KL25Z_BUILD})
add_test(NAME kl25z_stack COMMAND ${NEEDS_KL25Z} ${PYTHON3} ${KL25Z_TOOLS}/stack_report.py ${KL25Z_BUILD})
add_test(NAME kl25z_tools COMMAND ${NEEDS_KL25Z} ${PYTHON3} -m unittest -v tools_test.StackBound
         tools_test.StackReportReading tools_test.StackReportOnPlantedFaults tools_test.NamedFunctionsInTheImage
         tools_test.SizeTargets WORKING_DIRECTORY ${KL25Z_TEST_DIR})
get_filename_component(QEMU_BUILD ${CORVANE_ROOT}/build/qemu ABSOLUTE)
corvane_needs(NEEDS_ARM_BOARDS "kl25z build-qemu" ${KL25Z_BUILD}/corvane-kl25z.elf ${QEMU_BUILD}/corvane-qemu.elf)
add_test(NAME kl25z_image_faults COMMAND ${NEEDS_ARM_BOARDS} ${PYTHON3} -m unittest -v
         tools_test.ImageCheckOnFaultyCopies WORKING_DIRECTORY ${KL25Z_TEST_DIR})
set_tests_properties(kl25z_tools kl25z_image_faults PROPERTIES
  ENVIRONMENT "KL25Z_BUILD=${KL25Z_BUILD};QEMU_BUILD=${QEMU_BUILD}")
set_tests_properties(kl25z_size kl25z_image kl25z_stack kl25z_tools kl25z_image_faults PROPERTIES
  SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
