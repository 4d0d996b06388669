# The QEMU board: its drivers on the host over fake register blocks; the transcript suite run on the
# real ARM image in QEMU's microbit machine, through the console runner in wall-clock time; and the
# tests of the transcript tools themselves.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# On the fake chip (armv6m.cmake), with this board's Board.h ahead of the kl25z board's.
fake_chip_test(qemu_drivers_test qemu/AS1_test.cpp qemu/PwmLdd_test.cpp ${CORVANE_ROOT}/boards/qemu/AS1.cpp
  ${CORVANE_ROOT}/boards/qemu/PwmLdd.cpp ${ARMV6M_DIR}/Nvic.cpp)
target_include_directories(qemu_drivers_test BEFORE PRIVATE ${CORVANE_ROOT}/boards/qemu)

set(QEMU_ELF ${CORVANE_ROOT}/build/qemu/corvane-qemu.elf CACHE FILEPATH
  "The QEMU board's image the transcript suite runs (make check builds it)")
set(QEMU_COMMAND "qemu-system-arm -M microbit -display none -monitor none -serial stdio -kernel ${QEMU_ELF}")
set(CONSOLE_RUNNER ${CORVANE_ROOT}/tools/console_runner.py)

# The image itself: the vector table, the base addresses and the memory use, by the ARM boards' one
# image check.
get_filename_component(QEMU_ELF_DIR ${QEMU_ELF} DIRECTORY)
corvane_needs(NEEDS_QEMU qemu ${QEMU_ELF})
add_test(NAME qemu_image_check COMMAND ${NEEDS_QEMU} ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/armv6m/image_check.py qemu ${QEMU_ELF_DIR})
set_tests_properties(qemu_image_check PROPERTIES LABELS qemu SKIP_RETURN_CODE ${CORVANE_SKIP_CODE})
corvane_glob(QEMU_TRANSCRIPTS ${CORVANE_ROOT}/tests/transcripts *.script)
foreach(script ${QEMU_TRANSCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  get_filename_component(dir ${script} DIRECTORY)
  # QEMU's UART has no line rate and the shell answers within one 50 ms poll: a send goes once every
  # line sent has had its prompt and 50 ms have passed without a byte. A line without an answer
  # (lost, or silent) waits for 300 ms of silence instead, with room for a loaded machine. A minute
  # of waits at most: a longer transcript is for the simulated board's virtual time.
  add_test(NAME transcript.qemu.${name}
    COMMAND ${NEEDS_QEMU} ${Python3_EXECUTABLE} ${CONSOLE_RUNNER} --command ${QEMU_COMMAND} --quiet-ms 300 --max-wait 60
      --prompt "CMD> " --prompt-quiet-ms 50
      --require ${QEMU_ELF} --require-hint "build the qemu board first (make check)"
      --save ${CMAKE_BINARY_DIR}/qemu-transcripts --expect ${dir}/${name}.expected ${script})
  # A hang never reaches the done marker; a transcript limited to other boards is reported skipped.
  set_tests_properties(transcript.qemu.${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "=== done\n[0-9]+ passed, 0 failed"
    SKIP_REGULAR_EXPRESSION "skipped: not for this board"
    SKIP_RETURN_CODE ${CORVANE_SKIP_CODE}
    LABELS qemu
    TIMEOUT 300)
endforeach()

if(QEMU_TRANSCRIPTS)
  add_test(NAME transcript_scripts_wellformed
    COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/transcript.py check ${QEMU_TRANSCRIPTS})
endif()

add_test(NAME tools_transcript_test COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_transcript.py)
# The console runner's tests, one ctest per group so that they run side by side.
foreach(group CaptureAndCompare PromptWaits Failures PseudoTerminal)
  add_test(NAME tools_console_runner_test.${group}
    COMMAND ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/test_console_runner.py ${group})
endforeach()

# The receive cases in virtual time (tools/qemu/vclock.py): QEMU held at every pass of the idle task's
# wait by the instruction-trace plugin of bench/insncount, input handed to the UART there at the
# line rate, output stamped with the kernel's tick. Each case at five phases of the shell's poll, and
# each case's first variant five times over, whose records must be byte-identical.
find_program(CORVANE_PLUGIN_CC NAMES gcc cc)
set(VCLOCK_PLUGIN ${CMAKE_BINARY_DIR}/vclock/insntrace.so)
if(CORVANE_PLUGIN_CC)
  add_custom_command(OUTPUT ${VCLOCK_PLUGIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/vclock
    COMMAND ${CORVANE_PLUGIN_CC} -std=gnu11 -O2 -shared -fPIC -Wall -Wextra -Werror -o ${VCLOCK_PLUGIN}
      ${CORVANE_ROOT}/bench/insncount/insntrace.c
    DEPENDS ${CORVANE_ROOT}/bench/insncount/insntrace.c
    COMMENT "The instruction-trace plugin for QEMU (the receive cases in virtual time)")
  add_custom_target(vclock_plugin ALL DEPENDS ${VCLOCK_PLUGIN})
endif()
set(RECEIVE_TEST ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tests/qemu/receive_test.py --elf ${QEMU_ELF} --plugin ${VCLOCK_PLUGIN})
set(RECEIVE_CASES paste_then_line returns_then_line cut_line_then_next loss_then_pause pause_inside_line)
foreach(case ${RECEIVE_CASES})
  add_test(NAME qemu_receive.${case} COMMAND ${NEEDS_QEMU} ${RECEIVE_TEST} ${case})
  set_tests_properties(qemu_receive.${case} PROPERTIES LABELS qemu SKIP_RETURN_CODE ${CORVANE_SKIP_CODE} TIMEOUT 120)
endforeach()
add_test(NAME qemu_receive_deterministic COMMAND ${NEEDS_QEMU} ${RECEIVE_TEST} --repeat 5 ${RECEIVE_CASES})
set_tests_properties(qemu_receive_deterministic PROPERTIES LABELS qemu SKIP_RETURN_CODE ${CORVANE_SKIP_CODE} TIMEOUT 120)
# The overflow transcripts on QEMU in virtual time, played as corvane-sim plays a script (sends at
# the line rate after 100 ms of quiet): their answers hold here too. lost-tail's polls fall elsewhere
# in its long stream, as on the simulated KL25Z.
foreach(name lost-line lost-paste overflow overrun)
  add_test(NAME transcript.vclock.${name}
    COMMAND ${NEEDS_QEMU} ${Python3_EXECUTABLE} ${CORVANE_ROOT}/tools/qemu/vclock.py --plugin ${VCLOCK_PLUGIN}
      --script ${CORVANE_ROOT}/tests/transcripts/${name}.script --expect ${CORVANE_ROOT}/tests/transcripts/${name}.expected
      ${QEMU_ELF})
  set_tests_properties(transcript.vclock.${name} PROPERTIES LABELS qemu SKIP_RETURN_CODE ${CORVANE_SKIP_CODE} TIMEOUT 120)
endforeach()
