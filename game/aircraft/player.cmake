# The player's aircraft (game/aircraft/player/): its state record and type
# tables, the flight scene's accessors, the player count, the flight model
# with its terms and the controls, and the per-frame player update.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/scene_accessors.cpp)
