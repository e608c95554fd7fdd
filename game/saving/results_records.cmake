# Mission results and campaign records: the results snapshot set-up, the
# commit of a mission result into the records, the campaign unlocks and
# advance, and the post-mission page.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/campaign_unlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post_mission_page.cpp)
