# Benchmark: built, never run by ctest. The flight scene's own work per tick
# in play for a mission of 100 active units with scripts running.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(flight_scene_bench ${CMAKE_CURRENT_LIST_DIR}/flight_bench.cpp)
  target_link_libraries(flight_scene_bench PRIVATE corvanel_synthetic_disc tavo_game benchmark::benchmark)
  set_target_properties(flight_scene_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
