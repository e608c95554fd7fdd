# The flight scene's work area, step machine and frame handlers, with the
# stand-ins of their neighbours recorded.
corvanel_add_test(flight_scene_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flight_scene_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../input/game_input_fixture.cpp
  LIBS corvanel_test_calls tavo_game)
