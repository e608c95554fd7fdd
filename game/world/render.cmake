# The flight frame render pass, the per-frame world state, the flight render
# resources and the loading of the terrain map.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render/flight_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/render_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/terrain_loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/world_state.cpp)
