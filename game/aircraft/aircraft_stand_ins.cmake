# Stand-ins for the aircraft, AI and weapons' services until that code lands.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
