# The simulated board: the kernel on the simulated CPU, the board models and drivers, the program
# corvane-sim, and the transcripts of the serial console run on it.

# The kernel on the simulated CPU, with test tasks in place of the firmware's.
corvane_test(sim_kernel_test
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/kernel_test.cpp
  ${CORVANE_ROOT}/Generated_Code/tasks.cpp
  ${CORVANE_ROOT}/Generated_Code/list.cpp
  ${CORVANE_ROOT}/Generated_Code/heap_2.cpp
  ${CORVANE_ROOT}/Generated_Code/FRTOS1.cpp
  ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp
  ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp
  ${CORVANE_ROOT}/boards/host/RTOSTICKLDD1.cpp)
target_link_libraries(sim_kernel_test PRIVATE host_sim host_port)

# The simulated CPU's deadlines, waits and interrupts.
corvane_test(sim_machine_test ${CMAKE_CURRENT_SOURCE_DIR}/sim/machine_test.cpp)
target_link_libraries(sim_machine_test PRIVATE host_sim)

# The serial driver on the UART0 model.
corvane_test(sim_uart_test
  ${CMAKE_CURRENT_SOURCE_DIR}/sim/uart_test.cpp
  ${CORVANE_ROOT}/boards/host/AS1.cpp
  ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp)
target_link_libraries(sim_uart_test PRIVATE host_sim)
