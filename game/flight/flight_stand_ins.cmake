# Stand-ins for the flight scene's services until it lands.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pending_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
