# The sky's shared data and the sky pass.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_pass.cpp)
