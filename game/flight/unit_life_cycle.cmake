# Mission phases, the unit life cycle and the spawning of a mission's units.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mission_phases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_spawning.cpp)
