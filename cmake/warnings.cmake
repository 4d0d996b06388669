# Warnings are errors on every board.
set(CORVANE_WARNINGS
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wundef -Wcast-qual -Wcast-align -Wdouble-promotion -Wformat=2
  -Wmissing-declarations -Wnon-virtual-dtor -Wvla -Wimplicit-fallthrough)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${CORVANE_WARNINGS}>")

# Narrowing and sign changes are errors in the firmware's own sources (Sources/, Generated_Code/),
# wherever they are compiled: the board images, the simulated board, the tests and fuzz targets
# that compile one of them. Applied once every target is declared.
set(CORVANE_FIRMWARE_WARNINGS -Wconversion -Wsign-conversion)
function(corvane_firmware_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "/(Sources|Generated_Code)/[^/]+\\.cpp$")
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
          ${CORVANE_FIRMWARE_WARNINGS})
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    corvane_firmware_warnings(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvane_firmware_warnings ${CMAKE_SOURCE_DIR})
