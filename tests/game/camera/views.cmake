# The players' views: view records and their cases, weapon trackers, view
# placement and the pad-driven view control.
corvanel_add_test(camera_views_test GROUP camera_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/views/player_views_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/view_placement_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/view_control_test.cpp
  LIBS tavo_game corvanel_test_calls)
