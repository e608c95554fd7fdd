# The flight frame render pass, the per-frame world state, the sky pass, the
# flight render resources and the terrain map loading,
# with the stand-ins of their neighbours recorded; one frame, a sky, a view
# of the world and a cut-scene model are also drawn through the GS draw back
# end on lavapipe (hence the display label).
corvanel_add_test(world_frame_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frame/flight_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_picture_gpu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/render_resources_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/scene_model_golden_gpu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/sky_golden_gpu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/sky_pass_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/terrain_loading_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/terrain_loading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/world_view_golden_gpu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/world_state_test.cpp
  LIBS corvanel_test_calls tavo_game render_gpu_fixture corvanel_test_golden corvanel_world_view LABELS display)
target_compile_definitions(world_frame_test PRIVATE CORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(world_frame_bench ${CMAKE_CURRENT_LIST_DIR}/frame/frame_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame/sky_dome_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame/sky_pass_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame/world_view_bench.cpp)
  target_link_libraries(world_frame_bench PRIVATE tavo_game corvanel_test_support corvanel_world_view
    benchmark::benchmark)
  set_target_properties(world_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
