# Terrain map and areas, ground height and segment collision.
corvanel_add_test(world_terrain_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_collision_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_height_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain/terrain_map_test.cpp
  LIBS tavo_game)
