# The player's aircraft (game/aircraft/player/): its state record and type
# tables, the flight scene's accessors, the player count, the flight model
# with its terms and the controls, the per-frame player update, the ground
# and collision queries, the landing gear, the weapon selection, pylons and
# the aircraft motion.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_motion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/ground_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/landing_gear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/scene_accessors.cpp)
