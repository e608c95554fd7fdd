# The flight frame render pass and the per-frame world state.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render/flight_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/world_state.cpp)
