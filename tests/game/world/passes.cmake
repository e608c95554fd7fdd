# Sky grid sampling, the off-screen target writers, the cloud blob texture and
# the sun visibility measure
# (also drawn through the GS draw back end on lavapipe, hence the display
# label), the model shade overlay and drop shadow, the render-target passes
# and the sea surface.
corvanel_add_test(world_passes_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/passes/cloud_blob_picture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/drop_shadow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/offscreen_target_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/render_targets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/sea_surface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/shade_overlay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/sky_grid_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/passes/sun_visibility_picture_test.cpp
  LIBS corvanel_test_calls tavo_game render_gpu_fixture LABELS display)
