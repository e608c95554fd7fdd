# The effect system's core: the GS packet builder, the draw scratch block, the
# draw pass.
corvanel_add_test(effects_core_test GROUP effects_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/draw_scratch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_draw_pass_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gs_packet_test.cpp
  LIBS tavo_game corvanel_test_calls)
