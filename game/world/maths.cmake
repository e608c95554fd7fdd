# The game's matrix and vector routines, the screen overlay and GS set-up
# packet writers and the CPU triangle clipping.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/matrix_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/screen_overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/triangle_clipping.cpp)
