# The effect system's core: the arena and its pools, the per-frame update and
# its callbacks, the formation update, the spawners and the trail emitters, the
# defined effects and the aircraft and weapon effects; the GS packet builder,
# the draw scratch block, the draw pass.
corvanel_add_test(effects_core_test GROUP effects_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/aircraft_effects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/defined_effects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_scratch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_arena_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_callbacks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_draw_pass_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_spawning_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formation_effects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gs_packet_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trail_emitters_test.cpp
  LIBS tavo_game corvanel_test_support corvanel_test_calls)

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(effects_core_bench ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/draw_pass_bench.cpp)
  target_link_libraries(effects_core_bench PRIVATE tavo_game corvanel_test_support corvanel_test_calls
    benchmark::benchmark)
  set_target_properties(effects_core_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
