# The flight event callbacks, step hooks, mission point lists and time log, and
# the in-flight pause menu.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/event_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pause_menu.cpp)
