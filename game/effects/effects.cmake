# The effect system: the arena and its pools, the per-frame update and its
# callbacks, the formation update, the spawners, emitters and trail emitters,
# the defined effects and the aircraft and weapon effects.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/aircraft_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/defined_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_arena.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_item_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_spawning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formation_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trail_emitters.cpp)
