# Temporary definitions of flight functions whose owners have not landed yet.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pending_calls.cpp)
