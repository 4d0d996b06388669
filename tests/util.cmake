# Tests of this area: the text utilities, the receive ring buffer and the software clock (the last two
# over the CPU layer's fake, whose interrupt comes at every chance the real one could).
corvane_test(UTIL1_test ${CMAKE_CURRENT_SOURCE_DIR}/util/UTIL1_test.cpp FIRMWARE UTIL1)
corvane_test(RxBuf3_test ${CMAKE_CURRENT_SOURCE_DIR}/util/RxBuf3_test.cpp FIRMWARE RxBuf3)
corvane_test(TmDt1_test ${CMAKE_CURRENT_SOURCE_DIR}/util/TmDt1_test.cpp FIRMWARE TmDt1 UTIL1)
