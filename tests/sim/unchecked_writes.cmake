# The front end's own writes are checked at compile time (boards/host/outside/writes.h): a call that
# drops the result of one of the C library's writes does not compile; one that uses it does.
#   cmake -DCXX=<compiler> -DHOST_DIR=<boards/host> -DWORK=<scratch folder> -P unchecked_writes.cmake
set(calls
  "write(1, \"x\", 1U)"
  "fwrite(\"x\", 1U, 1U, stdout)"
  "fputs(\"x\", stdout)"
  "fputc('x', stdout)"
  "fprintf(stdout, \"x\")"
  "printf(\"x\")"
  "fflush(stdout)"
  "fclose(stdout)")
file(MAKE_DIRECTORY ${WORK})
set(used "#include \"outside/writes.h\"\nint main()\n{\n  int failed = 0;\n")
set(dropped "#include \"outside/writes.h\"\nint main()\n{\n")
foreach(call IN LISTS calls)
  string(APPEND used "  failed += (${call} < 0) ? 1 : 0;\n")
  string(APPEND dropped "  ${call};\n")
endforeach()
string(APPEND used "  return failed;\n}\n")
string(APPEND dropped "  return 0;\n}\n")
file(WRITE ${WORK}/used.cpp "${used}")
file(WRITE ${WORK}/dropped.cpp "${dropped}")

execute_process(COMMAND ${CXX} -std=c++17 -Werror -c -o ${WORK}/used.o -I${HOST_DIR} ${WORK}/used.cpp
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writes whose results are used do not compile:\n${errors}")
endif()
execute_process(COMMAND ${CXX} -std=c++17 -Werror -c -o ${WORK}/dropped.o -I${HOST_DIR} ${WORK}/dropped.cpp
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(rc EQUAL 0)
  message(FATAL_ERROR "writes whose results are dropped compile")
endif()
foreach(call IN LISTS calls)
  string(REGEX MATCH "^[a-z]+" name "${call}")
  if(NOT errors MATCHES "ignoring return value of [^\n]*${name}")
    message(FATAL_ERROR "a dropped result of ${name} is not refused:\n${errors}")
  endif()
endforeach()
