# The effect system: the arena and its pools.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/effect_arena.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_item_init.cpp)
