# The kernel (lists, tasks, heap, tick glue) over a port of the tests: tests/support/FakePort.cpp
# stands in for the board's port and hooks (the CPU layer's fake comes from tests/support), so Cpu.cpp
# and Events.cpp stay out.
add_library(fake_port OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/support/FakePort.cpp)
target_link_libraries(fake_port PRIVATE corvane_headers corvane_test_support)
target_compile_options(fake_port PRIVATE -O0)
set(KERNEL_UNDER_TEST FRTOS1 UTIL1 heap_2 list tasks)

# kernel_test(NAME src...): a test of the kernel over the test port.
function(kernel_test name)
  corvane_test(${name} ${ARGN} FIRMWARE ${KERNEL_UNDER_TEST})
  target_link_libraries(${name} PRIVATE fake_port)
endfunction()

corvane_test(kernel_list_test ${CMAKE_CURRENT_SOURCE_DIR}/kernel/list_test.cpp FIRMWARE list)
kernel_test(kernel_heap_test ${CMAKE_CURRENT_SOURCE_DIR}/kernel/heap_test.cpp)
kernel_test(kernel_tasks_test ${CMAKE_CURRENT_SOURCE_DIR}/kernel/tasks_test.cpp)
kernel_test(kernel_tasklist_test ${CMAKE_CURRENT_SOURCE_DIR}/kernel/tasklist_test.cpp)
