# Front-end pages: the page step pattern, the mission select and mission
# title pages, the campaign menu, the options page and the PC graphics
# page, the briefing and the stand-ins of the front end's own services not
# landed yet, the game options and records
# blocks, the hangar page with its ownership and trading, its 3D view,
# information panels and camera, the failure records of the hard-disk jobs,
# and the movie player.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/briefing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_title.cpp
  ${CMAKE_CURRENT_LIST_DIR}/campaign_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_trading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_error_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_player.cpp)
