# The firmware's own sources: the same on every board. A board adds its layer (start-up, vectors,
# drivers, the kernel's port) and the include directory holding its portmacro.h.
set(CORVANE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

set(FIRMWARE_SOURCES
  ${CORVANE_ROOT}/Sources/Application.cpp
  ${CORVANE_ROOT}/Sources/Events.cpp
  ${CORVANE_ROOT}/Sources/ProcessorExpert.cpp
  ${CORVANE_ROOT}/Sources/Shell.cpp
  ${CORVANE_ROOT}/Generated_Code/Cpu.cpp
  ${CORVANE_ROOT}/Generated_Code/FRTOS1.cpp
  ${CORVANE_ROOT}/Generated_Code/FSSH1.cpp
  ${CORVANE_ROOT}/Generated_Code/LED.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDR.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDG.cpp
  ${CORVANE_ROOT}/Generated_Code/LEDB.cpp
  ${CORVANE_ROOT}/Generated_Code/PE_LDD.cpp
  ${CORVANE_ROOT}/Generated_Code/RxBuf3.cpp
  ${CORVANE_ROOT}/Generated_Code/TMOUT1.cpp
  ${CORVANE_ROOT}/Generated_Code/TmDt1.cpp
  ${CORVANE_ROOT}/Generated_Code/UTIL1.cpp
  ${CORVANE_ROOT}/Generated_Code/heap_2.cpp
  ${CORVANE_ROOT}/Generated_Code/list.cpp
  ${CORVANE_ROOT}/Generated_Code/tasks.cpp)

set(FIRMWARE_INCLUDE_DIRS ${CORVANE_ROOT}/Sources ${CORVANE_ROOT}/Generated_Code)

# The build stamp of the status report: the compiler's __DATE__ and __TIME__. With
# SOURCE_DATE_EPOCH set, GCC takes them from it, so such a build is reproducible.

# corvane_firmware_objects(VAR LIBRARY COMPONENT...): sets VAR to the objects of the given components
# (UTIL1, FSSH1...) out of LIBRARY, an object library of FIRMWARE_SOURCES. A build folder compiles the
# firmware once per set of flags (boards/host: host_firmware), and a test or a fuzz target links the
# objects of the components it runs, faking the others, instead of compiling them again.
function(corvane_firmware_objects var library)
  set(objects "")
  foreach(component IN LISTS ARGN)
    list(APPEND objects "$<FILTER:$<TARGET_OBJECTS:${library}>,INCLUDE,/${component}\\.cpp\\.o$>")
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()
