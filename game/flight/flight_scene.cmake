# The flight scene: its work area, step machine and frame handlers.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/flight_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_work_area.cpp)
