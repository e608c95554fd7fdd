# Matrix and vector routines, screen overlays and triangle clipping.
corvanel_add_test(world_maths_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/maths/matrix_routines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths/screen_overlays_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths/triangle_clipping_test.cpp
  LIBS tavo_game)
