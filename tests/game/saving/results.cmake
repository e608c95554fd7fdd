# Results: the results scene (replay, tallies, grade, stored result and
# exits) and the results screen drawing, over a synthetic mission.
corvanel_add_test(saving_results_scene_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_scene_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/results_fixture.cpp LIBS tavo_game)
corvanel_add_test(saving_results_drawing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_drawing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/results_fixture.cpp LIBS tavo_game)
