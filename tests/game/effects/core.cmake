# The effect system's core: the arena and its pools, the per-frame update and
# its callbacks, the formation update.
corvanel_add_test(effects_core_test GROUP effects_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/effect_arena_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_callbacks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formation_effects_test.cpp
  LIBS tavo_game corvanel_test_support corvanel_test_calls)
