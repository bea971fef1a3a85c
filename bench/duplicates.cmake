# The duplicate finder's benchmark driver; bench/duplicates builds and runs it.
add_executable(duplicates_bench ${CMAKE_CURRENT_LIST_DIR}/duplicates_bench.cc)
target_link_libraries(duplicates_bench PRIVATE heathmoor_core)
