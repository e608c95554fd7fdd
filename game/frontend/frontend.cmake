# Front-end pages: the page step pattern and the formatted menu texts, the
# mission select, mission title and campaign menu pages, the briefing and
# its map, the options, PC graphics, controller, sound, music player,
# records and interlude pages, the game options and records blocks, the
# hangar page with its ownership and trading, its 3D view, information
# panels and camera, the failure records of the hard-disk jobs, the movie
# player and the menu movie pages.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/menu_page_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formatted_menu_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_player_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/briefing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/briefing_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mission_title.cpp
  ${CMAKE_CURRENT_LIST_DIR}/campaign_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interlude_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_trading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangar_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_error_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/movie_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_movie.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records_page.cpp)
