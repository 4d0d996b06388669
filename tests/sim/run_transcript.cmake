# One transcript on the simulated board: corvane-sim --script SCRIPT > OUTPUT (with IMAGE: on the
# simulated KL25Z running that image), then the comparison of OUTPUT with EXPECTED by the transcript tool.
set(image_option "")
if(DEFINED IMAGE)
  set(image_option --image ${IMAGE})
endif()
execute_process(COMMAND ${SIM} ${image_option} --script ${SCRIPT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "corvane-sim --script ${SCRIPT} exited with ${status}:\n${errors}")
endif()
execute_process(COMMAND ${PYTHON} ${TOOL} compare ${EXPECTED} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the output of ${SCRIPT} differs from ${EXPECTED}")
endif()
