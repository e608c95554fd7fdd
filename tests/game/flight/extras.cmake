# Timed trials, unit and control snapshots, the results track (read back by the
# results scene), unit visual effects and gate boxes.
corvanel_add_test(flight_extras_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/extras/results_track_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extras/timed_trials_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extras/unit_snapshots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extras/unit_visuals_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls corvanel_flight_scenario)
