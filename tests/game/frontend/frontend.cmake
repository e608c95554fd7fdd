# The front-end pages.
corvanel_add_test(frontend_page_steps_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps_test.cpp LIBS tavo_game)
corvanel_add_test(frontend_briefing_test GROUP frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/briefing_test.cpp LIBS corvanel_game_fixtures corvanel_test_calls)
