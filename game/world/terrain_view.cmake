# The terrain passes of a view: frame set-up and lights, cell visibility and
# detail classes, texture pages and cell packets; the clip-space point and
# segment tests they and the model drawing share.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render/terrain_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/terrain_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/terrain_packets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/terrain_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/clip_tests.cpp)
