# The effect draw pass and its packet toolkit: the GS packet builder, the
# draw scratch block with its vertex writers and fades.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/draw_scratch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_draw_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gs_packet.cpp)
