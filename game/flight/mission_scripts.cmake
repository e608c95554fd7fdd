# Mission blocks and mission event scripts.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/event_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_blocks.cpp)
