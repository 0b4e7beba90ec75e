# Benchmarks: separate programs, outside CTest.
