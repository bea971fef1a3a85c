# The views benchmark driver, run by bench/views. It is built beside the
# other benchmark drivers, in the build tree's bench/ folder.
add_executable(views_bench ${CMAKE_CURRENT_LIST_DIR}/views_bench.cc)
target_link_libraries(views_bench PRIVATE heathmoor_core)
set_target_properties(views_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
