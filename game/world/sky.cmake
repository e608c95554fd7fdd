# The sky's shared data, the sky pass, the dome and the sky's colours.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_dome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/star_field.cpp)
