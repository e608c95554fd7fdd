# Functions of branches being built at the same time, until they are merged.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pending_calls.cpp)
