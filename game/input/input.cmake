list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pad_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_joy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vibration.cpp)
