# Terrain map and areas, ground height and segment collision; the unit model
# table and the per-frame unit update.
corvanel_add_test(world_terrain_test GROUP world_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_collision_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_height_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/unit_models_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/unit_update_test.cpp
  LIBS tavo_game corvanel_test_calls corvanel_flight_scenario)

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(world_terrain_bench ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terrain/units_bench.cpp)
  target_link_libraries(world_terrain_bench PRIVATE tavo_game corvanel_test_support benchmark::benchmark)
  set_target_properties(world_terrain_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
