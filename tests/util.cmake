# Tests of this area: the text utilities, the receive ring buffer and the software clock.
set(CORVANE_FAKE_CPU ${CMAKE_CURRENT_SOURCE_DIR}/util/FakeCpu.cpp)
corvane_test(UTIL1_test ${CMAKE_CURRENT_SOURCE_DIR}/util/UTIL1_test.cpp ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp)
corvane_test(RxBuf3_test ${CMAKE_CURRENT_SOURCE_DIR}/util/RxBuf3_test.cpp ${CORVANE_ROOT}/Generated_Code/RxBuf3.cpp
             ${CORVANE_FAKE_CPU})
corvane_test(TmDt1_test ${CMAKE_CURRENT_SOURCE_DIR}/util/TmDt1_test.cpp ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
             ${CORVANE_FAKE_CPU})
