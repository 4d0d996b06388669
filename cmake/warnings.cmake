# Warnings are errors on every board.
set(CORVANE_WARNINGS
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wundef -Wcast-qual -Wcast-align -Wdouble-promotion -Wformat=2
  -Wmissing-declarations -Wnon-virtual-dtor -Wvla -Wimplicit-fallthrough)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${CORVANE_WARNINGS}>")
