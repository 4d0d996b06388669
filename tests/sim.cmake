# The simulated board: the kernel on the simulated CPU, the board models and drivers, the program
# corvane-sim, and the transcripts of the serial console run on it.

# The kernel on the simulated CPU, with test tasks in place of the firmware's.
# The kernel, the tick driver and the port form the board's image, restored at each power-up.
corvane_firmware_objects(sim_kernel host_firmware tasks list heap_2 FRTOS1 UTIL1 PE_LDD)
corvane_firmware_objects(sim_tick host_drivers RTOSTICKLDD1)
corvane_host_image(sim_kernel_image OBJECTS ${sim_kernel} ${sim_tick} $<TARGET_OBJECTS:host_port>
  DEPENDS host_firmware host_drivers host_port)
corvane_test(sim_kernel_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/kernel_test.cpp)
target_link_libraries(sim_kernel_test PRIVATE host_includes host_sim sim_kernel_image)

# The simulated CPU's deadlines, waits and interrupts.
corvane_test(sim_machine_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/machine_test.cpp)
target_link_libraries(sim_machine_test PRIVATE host_sim)

# The serial driver on the UART0 model.
corvane_test(sim_uart_test
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/uart_test.cpp
  FIRMWARE PE_LDD
  HOST_DRIVERS AS1)
target_link_libraries(sim_uart_test PRIVATE host_includes host_sim)

# The transcripts of the serial console, shared with the QEMU board: one test per script, its whole
# output compared with NAME.expected. A script limited to other boards by a "# boards:" line is left out.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(SIM_TRANSCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/transcripts)
corvane_glob(SIM_TRANSCRIPT_SCRIPTS ${SIM_TRANSCRIPTS} *.script)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SIM_TRANSCRIPT_SCRIPTS})
execute_process(COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/transcript.py runs-on host ${SIM_TRANSCRIPT_SCRIPTS}
  OUTPUT_VARIABLE SIM_HOST_SCRIPTS RESULT_VARIABLE runs_on OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT runs_on EQUAL 0)
  message(FATAL_ERROR "tools/transcript.py cannot read the transcripts (above)")
endif()
string(REPLACE "\n" ";" SIM_HOST_SCRIPTS "${SIM_HOST_SCRIPTS}")
foreach(script IN LISTS SIM_HOST_SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME transcript.host.${name}
    COMMAND ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:corvane-sim> -DSCRIPT=${script}
      -DEXPECTED=${SIM_TRANSCRIPTS}/${name}.expected -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/transcript-${name}.out
      -DPYTHON=${Python3_EXECUTABLE} -DTOOL=${CORVANE_ROOT}/tools/transcript.py
      -P ${CMAKE_CURRENT_SOURCE_DIR}/sim/run_transcript.cmake)
endforeach()

# Timing read from the trace, and the program's options and modes.
add_test(NAME sim.trace COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sim/trace_test.py
  $<TARGET_FILE:corvane-sim> ${SIM_TRANSCRIPTS})
add_test(NAME sim.cli COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sim/cli_test.py
  $<TARGET_FILE:corvane-sim> ${SIM_TRANSCRIPTS})

# The PWM drivers.
corvane_test(sim_pwm_test
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/pwm_test.cpp
  FIRMWARE PE_LDD
  HOST_DRIVERS PwmLdd)
target_link_libraries(sim_pwm_test PRIVATE host_includes host_sim)

# The front end's writes: a dropped result of a write does not compile (boards/host/outside/writes.h).
add_test(NAME sim.unchecked_writes
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DHOST_DIR=${CORVANE_ROOT}/boards/host
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/unchecked-writes -P ${CMAKE_CURRENT_SOURCE_DIR}/sim/unchecked_writes.cmake)

# Scripts: what a line means, and when the player sends, against a fake firmware.
corvane_test(sim_script_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/script_test.cpp)
target_link_libraries(sim_script_test PRIVATE host_sim host_outside)

# When the firmware counts as quiet, through the face, on a board of the test's own.
corvane_test(sim_quiet_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/quiet_test.cpp)
target_link_libraries(sim_quiet_test PRIVATE host_sim host_outside)

# Scripts on the native board with the real firmware (its image and probe): every line sent runs.
corvane_test(sim_script_lines_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/script_lines_test.cpp)
target_sources(sim_script_lines_test PRIVATE $<TARGET_OBJECTS:host_probe>)
target_link_libraries(sim_script_lines_test PRIVATE host_includes host_sim host_image host_outside)

# Every writable section of the firmware images lies in the image (and a planted one would be seen).
add_test(NAME sim.image_sections COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sim/image_sections.py
  ${CMAKE_CXX_COMPILER} ${CORVANE_HOST_LD} ${CORVANE_HOST_IMAGE_LD} "${CORVANE_HOST_IMAGE_LD_FLAGS}"
  $<TARGET_PROPERTY:host_image,INTERFACE_SOURCES> $<TARGET_PROPERTY:sim_kernel_image,INTERFACE_SOURCES>)

# The machine's power cycles, the firmware image and what front ends see, over a firmware of a few
# variables as the image.
add_library(sim_power_objects OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/sim/power_firmware.cpp)
corvane_host_image(sim_power_image OBJECTS $<TARGET_OBJECTS:sim_power_objects> DEPENDS sim_power_objects)
corvane_test(sim_power_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/power_test.cpp)
target_link_libraries(sim_power_test PRIVATE host_sim sim_power_image)

# The board fuzz target's checkpoint is the board after a power-up: the same runs either way.
if(NOT DEFINED CORVANE_FUZZ_BUILD)
  set(CORVANE_FUZZ_BUILD ${CORVANE_ROOT}/build/fuzz)
endif()
corvane_needs(NEEDS_FUZZ_BOARD fuzz ${CORVANE_FUZZ_BUILD}/fuzz-board)
add_test(NAME fuzz_board.checkpoint_is_a_power_up
  COMMAND ${NEEDS_FUZZ_BOARD} ${CMAKE_COMMAND} -DFUZZER=${CORVANE_FUZZ_BUILD}/fuzz-board
    -DCORPUS=${CORVANE_ROOT}/fuzz/corpus/board -P ${CORVANE_ROOT}/fuzz/board_checkpoint.cmake)
set_tests_properties(fuzz_board.checkpoint_is_a_power_up PROPERTIES SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
