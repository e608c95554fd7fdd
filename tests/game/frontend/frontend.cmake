# Front-end pages: the page step pattern, the mission select and mission
# title pages, the campaign menu, the options page, the briefing, the game
# options and records blocks, the hangar page with its ownership and
# trading, its 3D view, information panels and camera, the movie player,
# the failure records of the hard-disk jobs.
corvanel_add_test(frontend_page_steps_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps_test.cpp LIBS tavo_game)
corvanel_add_test(frontend_briefing_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/briefing_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_options_page_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_page_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_game_options_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_options_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_hangar_trading_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_trading_test.cpp
  LIBS tavo_game)
corvanel_add_test(frontend_job_error_records_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_error_records_test.cpp
  LIBS tavo_game)
corvanel_add_test(frontend_review_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_review_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_mission_select_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_select_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_mission_select_review_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_select_review_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_mission_select_pins_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_select_pins_test.cpp LIBS corvanel_game_fixtures)

# The pages' pictures through the GS draw back end on lavapipe, against their
# golden pictures (golden/*.png; each test says how to remake its own), in one
# program: the mission select strip first, the options page's brightness
# chart.
corvanel_add_test(frontend_mission_select_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_select_picture_gpu_test.cpp
  LIBS tavo_game render_gpu_fixture corvanel_test_golden corvanel_synthetic_disc LABELS display)
corvanel_add_test(frontend_options_chart_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_chart_picture_gpu_test.cpp
  LIBS tavo_game render_gpu_fixture corvanel_test_golden LABELS display)
corvanel_add_test(frontend_graphics_page_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_page_picture_gpu_test.cpp
  LIBS tavo_game render_gpu_fixture corvanel_test_golden corvanel_synthetic_disc LABELS display)
corvanel_add_test(frontend_hangar_page_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_page_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_hangar_review_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_review_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_hangar_pins_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_pins_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_hangar_view_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_view_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_hangar_panels_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_panels_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_hangar_camera_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hangar_camera_test.cpp
  LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_mission_title_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_title_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_campaign_menu_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/campaign_menu_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_graphics_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_page_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_movie_player_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_player_test.cpp
  LIBS corvanel_game_fixtures)

# Benchmark: one movie frame (decode and upload of a 640 x 448 picture); built,
# never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(frontend_movie_bench ${CMAKE_CURRENT_LIST_DIR}/movie_player_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/framework/fake_cd_drive.cpp)
  target_link_libraries(frontend_movie_bench PRIVATE tavo_game corvanel_test_support benchmark::benchmark)
  set_target_properties(frontend_movie_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
