# Mission phases, the unit life cycle and the spawning of a mission's units.
corvanel_add_test(flight_units_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/units/mission_phases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/units/unit_life_cycle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/units/unit_spawning_test.cpp
  LIBS tavo_game corvanel_test_calls corvanel_flight_scenario)
