# Front-end pages: the page step pattern, the mission select page, the
# briefing and the stand-ins of
# the front end's own services not landed yet, the game options and records
# blocks, the hangar page with its ownership and trading, its 3D view, and
# the failure records of the hard-disk jobs; the hangar's information panels
# and camera.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/briefing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_trading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_error_records.cpp)
