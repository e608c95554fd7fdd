corvanel_add_test(game_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pad_layer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vibration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/usb_joy_test.cpp ${CMAKE_CURRENT_LIST_DIR}/game_input_fixture.cpp
  LIBS tavo_game tavo_ps2lib)
