# The player's aircraft (game/aircraft/player/): the player count so far.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/player/player_count.cpp)
