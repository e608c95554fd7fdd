# The player's aircraft: its state record and type tables and the flight
# scene's accessors.
corvanel_add_test(aircraft_player_test GROUP aircraft_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/aircraft_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/player/scene_accessors_test.cpp
  LIBS tavo_game corvanel_test_calls)
