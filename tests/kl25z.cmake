# Tests of this area: corvane_test(...) lines and any add_test.
