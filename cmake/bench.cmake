# Benchmarks: separate programs, outside CTest.
#
# cgrbench sits in the run folder beside cgr, whose whole run it also
# measures, and beside the driver file its plot phase starts the graphics
# layer with.
add_executable(cgrbench bench/plotbench.cpp bench/benchfiles.cpp)
target_link_libraries(cgrbench PRIVATE cgrcore)
set_target_properties(cgrbench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CGR_RUN_DIR})
add_dependencies(cgrbench cgr)
cgr_warnings(cgrbench)

# cgrterminalbench: the terminal display against the memory display, on a
# pseudo-terminal it plays itself, read fast and at 1 MB/s.
add_executable(cgrterminalbench bench/terminalbench.cpp bench/benchfiles.cpp)
target_link_libraries(cgrterminalbench PRIVATE cgrcore util)
set_target_properties(cgrterminalbench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CGR_RUN_DIR})
cgr_warnings(cgrterminalbench)
