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
