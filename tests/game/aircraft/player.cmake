# The player's aircraft: its state record and type tables and the flight
# scene's accessors; the flight model, its terms and the controls; the
# per-frame player update; the ground and collision queries, the landing
# gear, the weapon selection, pylons and the aircraft motion.
corvanel_add_test(aircraft_player_test GROUP aircraft_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_collisions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_motion_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model_terms_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/flight_scenario_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/ground_queries_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/landing_gear_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/player_update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/scene_accessors_test.cpp
  LIBS tavo_game corvanel_test_calls corvanel_flight_scenario)
