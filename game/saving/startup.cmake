# Start-up: scene 6, the memory-card check, splash images and the shared sound
# bank's load before the title or the first mission.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup_scene.cpp)
