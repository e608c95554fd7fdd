# The flight sub-system blocks, the mission end and the view fades and title card.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flight_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_fades.cpp)
