list(APPEND TAVO_GAME_SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/briefing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp)
