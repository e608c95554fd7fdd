# Front-end pages: the page step pattern, the mission select, mission title
# and campaign menu pages, the briefing and its map, the options, PC
# graphics, controller, sound, music player, records and interlude pages,
# the game options and records blocks, the hangar page with its ownership
# and trading, its 3D view, information panels and camera, the movie player
# and the menu movie pages, the failure records of the hard-disk jobs.
corvanel_add_test(frontend_page_steps_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps_test.cpp LIBS tavo_game)
corvanel_add_test(frontend_briefing_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/briefing_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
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
corvanel_add_test(frontend_movie_player_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_player_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_graphics_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_page_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
corvanel_add_test(frontend_controller_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_page_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_sound_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_page_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_music_player_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_player_page_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_interlude_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interlude_page_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_menu_movie_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_movie_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_briefing_map_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/briefing_map_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_records_page_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_page_test.cpp LIBS corvanel_game_fixtures)
corvanel_add_test(frontend_options_page_test GROUP frontend_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_page_test.cpp
  LIBS corvanel_game_fixtures)

# The pages' pictures through the GS draw back end on lavapipe, against their
# golden pictures (golden/*.png; tests/support/page_picture_fixture.h says how to remake
# them), in one
# program.
corvanel_add_test(frontend_mission_select_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_select_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_graphics_page_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/graphics_page_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_sound_pages_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_pages_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_interlude_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interlude_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_options_chart_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_chart_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_controller_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)
corvanel_add_test(frontend_records_picture_gpu_test GROUP frontend_picture_gpu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_picture_gpu_test.cpp
  LIBS tavo_game corvanel_page_picture LABELS display)

# The development program on the whole synthetic game disc, from the title
# page through the menus into a mission, against its golden pictures
# (golden/program_*.png; see golden_image.h for how to remake them).
# Not in the sanitizer tree: its runs of thousands of frames through every
# page take over ten minutes there (the sanitizer tree runs the pages' own
# tests and the shorter program tests).
if(NOT CORVANEL_SANITIZE)
  corvanel_add_test(frontend_program_test SHARDS 3 SOURCES ${CMAKE_CURRENT_LIST_DIR}/front_end_program_test.cpp
    LIBS corvanel_program_fixtures corvanel_test_golden tavo_flavor_development LABELS display)
  target_compile_definitions(frontend_program_test PRIVATE CORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET corvanel-dev)
    add_dependencies(frontend_program_test corvanel-dev)
    target_compile_definitions(frontend_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
  else()
    add_dependencies(frontend_program_test corvanel)
    target_compile_definitions(frontend_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
  endif()
endif()

# Benchmark: one movie frame (decode and upload of a 640 x 448 picture); built,
# never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(frontend_movie_bench ${CMAKE_CURRENT_LIST_DIR}/movie_player_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/framework/fake_cd_drive.cpp)
  target_link_libraries(frontend_movie_bench PRIVATE tavo_game corvanel_test_support benchmark::benchmark)
  set_target_properties(frontend_movie_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
