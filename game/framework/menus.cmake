# The menus' 2D drawing, menu page framework, message text and fonts, PC
# texts, menu text and message boxes, lists and panels, title page, text
# window, flight overlay and AI helpers, with the stand-ins they call.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ai_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_menu_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_2d.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pc_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/title_page.cpp)
