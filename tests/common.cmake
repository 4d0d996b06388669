# The driver code every board shares (boards/common), on its own over the test-support library's
# kernel and event fakes: the serial driver's block requests.
corvane_test(common_BlockRequest_test ${CMAKE_CURRENT_SOURCE_DIR}/common/BlockRequest_test.cpp FIRMWARE PE_LDD)
target_include_directories(common_BlockRequest_test PRIVATE ${CORVANE_ROOT}/boards/common)
