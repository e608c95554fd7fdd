# Model definitions and instances, key-frame animation, joint matrices and
# joint packets; animation channels, lighting blocks, model sets and the part
# animation of the player aircraft; the hangar's display models and the small
# world routines.
corvanel_add_test(world_models_test GROUP world_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/display_models_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/joints_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/key_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/lighting_block_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_channels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_defs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_sets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/part_animation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/world_routines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_animation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_drawing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_key_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_models_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_renderer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/scene_vu0_paths_test.cpp
  LIBS tavo_game tavo_gs)

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(world_models_bench ${CMAKE_CURRENT_LIST_DIR}/models/joints_bench.cpp)
  target_link_libraries(world_models_bench PRIVATE tavo_game corvanel_test_support benchmark::benchmark)
  set_target_properties(world_models_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
