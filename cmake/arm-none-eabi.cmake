# Cross toolchain for the Cortex-M0 boards. CORVANE_CPU selects the core: cortex-m0plus (KL25Z) or
# cortex-m0 (QEMU's microbit machine).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "")

if(NOT CORVANE_CPU)
  set(CORVANE_CPU cortex-m0plus)
endif()

# Data sections: CMakeLists.txt (the ARM boards' code generation options).
set(CORVANE_ARM_FLAGS "-mcpu=${CORVANE_CPU} -mthumb -ffunction-sections")
set(CMAKE_C_FLAGS_INIT "${CORVANE_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT
    "${CORVANE_ARM_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -fstack-usage")
set(CMAKE_ASM_FLAGS_INIT "${CORVANE_ARM_FLAGS}")
set(CMAKE_C_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles --specs=nano.specs --specs=nosys.specs -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
