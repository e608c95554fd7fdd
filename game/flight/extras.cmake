# Timed trials, unit and control snapshots, the results track, unit visual
# effects and gate boxes.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/results_track.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timed_trials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_snapshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_visuals.cpp)
