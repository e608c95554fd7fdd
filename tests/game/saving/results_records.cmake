# Mission results and campaign records: the commit, the unlocks and the
# campaign advance, and the post-mission page.
corvanel_add_test(saving_mission_records_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mission_records_test.cpp LIBS tavo_game)
corvanel_add_test(saving_campaign_unlocks_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/campaign_unlocks_test.cpp LIBS tavo_game)
corvanel_add_test(saving_post_mission_page_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/post_mission_page_test.cpp
  LIBS corvanel_game_fixtures)
