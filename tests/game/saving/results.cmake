# Results: the results scene (replay, tallies, grade, stored result and
# exits) and the results screen drawing, over a synthetic mission.
corvanel_add_test(saving_results_scene_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_scene_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(saving_results_drawing_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_drawing_test.cpp
  LIBS corvanel_game_fixtures)
# The results screen drawn by the GS back end on lavapipe against its stored
# picture.
corvanel_add_test(saving_results_golden_gpu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_golden_gpu_test.cpp
  LIBS corvanel_game_fixtures render_gpu_fixture tavo_shell tavo_flavor_development ZLIB::ZLIB LABELS display)
target_compile_definitions(saving_results_golden_gpu_test PRIVATE
  CORVANEL_RESULTS_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/golden/results_screen.png")
