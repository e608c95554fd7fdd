# Stand-ins for the sound layers that have not landed yet.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
