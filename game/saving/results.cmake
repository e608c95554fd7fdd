# Results: the results scene (replay, tallies, grade and the mission result)
# and the results screen drawing.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/results_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/results_scene.cpp)
