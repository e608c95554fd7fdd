# The terrain map and its areas, the ground height and the segment test.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_collision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_height.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_map.cpp)
