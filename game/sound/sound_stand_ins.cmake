# Stand-ins for the flight's sound services until they land.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
