# The flight sub-system blocks, the mission end checks and end step, the view
# fades and the mission title card, with their neighbours' stand-ins recorded.
corvanel_add_test(flight_blocks_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blocks/flight_blocks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks/flight_test_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks/mission_end_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks/view_fades_test.cpp
  LIBS tavo_game corvanel_test_calls)
