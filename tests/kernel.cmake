# The kernel (lists, tasks, heap, tick glue) over a test port of its own: tests/kernel/test_port.cpp
# stands in for the board's port, CPU layer and hooks, so Cpu.cpp and Events.cpp stay out.
set(KERNEL_UNDER_TEST
  ${CMAKE_CURRENT_SOURCE_DIR}/kernel/test_port.cpp
  ${CORVANE_ROOT}/Generated_Code/FRTOS1.cpp
  ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp
  ${CORVANE_ROOT}/Generated_Code/heap_2.cpp
  ${CORVANE_ROOT}/Generated_Code/list.cpp
  ${CORVANE_ROOT}/Generated_Code/tasks.cpp)

corvane_test(kernel_list_test kernel/list_test.cpp ${CORVANE_ROOT}/Generated_Code/list.cpp)
corvane_test(kernel_heap_test kernel/heap_test.cpp ${KERNEL_UNDER_TEST})
corvane_test(kernel_tasks_test kernel/tasks_test.cpp ${KERNEL_UNDER_TEST})
corvane_test(kernel_tasklist_test kernel/tasklist_test.cpp ${KERNEL_UNDER_TEST})
