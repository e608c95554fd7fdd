# Sky grid sampling, the off-screen target writers, the model shade overlay
# and drop shadow, the off-screen render-target passes and the sea surface.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/drop_shadow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/render_targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/shade_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/sea_surface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/offscreen_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_grid.cpp)
