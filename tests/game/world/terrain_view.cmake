# The terrain passes of a view (frame set-up and lights, cell visibility,
# texture pages, cell packets) and the clip-space point and segment tests,
# on a synthetic terrain; a mirrored tile through the GS emulation.
corvanel_add_test(world_terrain_view_test GROUP world_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/clip_tests_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_cells_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_packets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_pages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_view_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terrain_view/terrain_view_gs_test.cpp
  LIBS tavo_game)
