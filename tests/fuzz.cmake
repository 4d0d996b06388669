# Fuzz smoke runs and static analysis as tests.
