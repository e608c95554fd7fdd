# The flight event callbacks, step hooks, mission point lists and time log,
# and the in-flight pause menu, with their neighbours' stand-ins recorded.
corvanel_add_test(flight_pause_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pause/event_callbacks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pause/pause_menu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks/flight_test_fixture.cpp
  LIBS tavo_game corvanel_test_calls)
