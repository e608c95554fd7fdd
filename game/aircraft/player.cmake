# The player's aircraft (game/aircraft/player/): its state record and type
# tables, the flight scene's accessors and the player count.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/scene_accessors.cpp)
