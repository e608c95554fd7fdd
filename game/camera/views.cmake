# The players' views (game/camera/views/): view records, set-up and per-frame
# update, weapon trackers, view placement and the pad-driven view control.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/views/player_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/view_placement.cpp)
