# The aircraft, AI and weapons' services: the player count, and stand-ins for
# the rest until that code lands.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player_count.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
