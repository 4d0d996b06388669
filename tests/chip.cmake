# The simulated KL25Z chip's peripheral models against the reference manual's rules, on a fake
# core whose time the tests move (tests/chip/periph_fixture.h).
set(CHIP_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/chip)
corvane_test(chip_periph_test
  ${CHIP_TEST_DIR}/periph_fixture.cpp
  ${CHIP_TEST_DIR}/periph_clock_test.cpp
  ${CHIP_TEST_DIR}/periph_uart0_test.cpp
  ${CHIP_TEST_DIR}/periph_timer_test.cpp)
target_link_libraries(chip_periph_test PRIVATE chip_peripherals)

# The product image (build/kl25z, which `make check` builds first) on the core with every model:
# what it prints, the LED, the registers it touches. A program of its own that takes the image's
# path, run once; skipped without the kl25z build.
set(CORVANE_KL25Z_BUILD ${CORVANE_ROOT}/build/kl25z CACHE PATH "Build folder of the kl25z preset, which these tests read")
add_executable(chip_image_test ${CHIP_TEST_DIR}/periph_image_test.cpp)
target_link_libraries(chip_image_test PRIVATE chip_peripherals chip_core GTest::gtest)
corvane_needs(CHIP_NEEDS_KL25Z kl25z ${CORVANE_KL25Z_BUILD}/corvane-kl25z.elf)
add_test(NAME chip.image COMMAND ${CHIP_NEEDS_KL25Z} $<TARGET_FILE:chip_image_test> ${CORVANE_KL25Z_BUILD}/corvane-kl25z.elf)
set_tests_properties(chip.image PROPERTIES SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})

# The simulated KL25Z chip: its core on a small hand-assembled image (the exception model, SysTick,
# time, fault reports, the image's checks).
find_program(CHIP_ARM_AS arm-none-eabi-as REQUIRED)
find_program(CHIP_ARM_LD arm-none-eabi-ld REQUIRED)
set(CHIP_CORE_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/core_image.elf)
add_custom_command(OUTPUT ${CHIP_CORE_IMAGE}
  COMMAND ${CHIP_ARM_AS} -mcpu=cortex-m0plus -mthumb -o core_image.o ${CMAKE_CURRENT_SOURCE_DIR}/chip/core_image.S
  COMMAND ${CHIP_ARM_LD} -Ttext=0 -e reset -o ${CHIP_CORE_IMAGE} core_image.o
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/chip/core_image.S
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
add_custom_target(chip_core_image DEPENDS ${CHIP_CORE_IMAGE})
corvane_test(chip_core_test ${CMAKE_CURRENT_SOURCE_DIR}/chip/core_test.cpp)
target_link_libraries(chip_core_test PRIVATE chip_core)
target_compile_definitions(chip_core_test PRIVATE CORE_IMAGE="${CHIP_CORE_IMAGE}")
add_dependencies(chip_core_test chip_core_image)

# The transcript suite on the simulated KL25Z running the product image that `make check` builds:
# the transcripts whose "# boards:" line admits the chip (tests/transcripts/README.md).
corvane_needs(NEEDS_KL25Z_BIN kl25z ${CORVANE_KL25Z_BUILD}/corvane-kl25z.bin)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/transcript.py runs-on chip ${SIM_TRANSCRIPT_SCRIPTS}
  OUTPUT_VARIABLE CHIP_SCRIPTS RESULT_VARIABLE runs_on OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT runs_on EQUAL 0)
  message(FATAL_ERROR "tools/transcript.py cannot read the transcripts (above)")
endif()
string(REPLACE "\n" ";" CHIP_SCRIPTS "${CHIP_SCRIPTS}")
foreach(script IN LISTS CHIP_SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME transcript.chip.${name}
    COMMAND ${NEEDS_KL25Z_BIN} ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:corvane-sim>
      -DIMAGE=${CORVANE_KL25Z_BUILD}/corvane-kl25z.bin -DSCRIPT=${script} -DEXPECTED=${SIM_TRANSCRIPTS}/${name}.expected
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/transcript-chip-${name}.out -DPYTHON=${Python3_EXECUTABLE}
      -DTOOL=${CORVANE_ROOT}/tools/transcript.py -P ${CMAKE_CURRENT_SOURCE_DIR}/sim/run_transcript.cmake)
  set_tests_properties(transcript.chip.${name} PROPERTIES SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
endforeach()

# The chip's faults on patched copies of the product image (the .bin, its ELF beside it).
add_executable(chip_product_test ${CHIP_TEST_DIR}/core_product_test.cpp)
target_link_libraries(chip_product_test PRIVATE chip_peripherals chip_core GTest::gtest)
add_test(NAME chip.product_faults COMMAND ${NEEDS_KL25Z_BIN} $<TARGET_FILE:chip_product_test>
  ${CORVANE_KL25Z_BUILD}/corvane-kl25z.bin)
set_tests_properties(chip.product_faults PROPERTIES SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
