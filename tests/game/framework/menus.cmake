corvanel_add_test(framework_menu_2d_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_2d_test.cpp LIBS tavo_game)
corvanel_add_test(framework_message_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_text_test.cpp LIBS tavo_game)
corvanel_add_test(framework_menu_widgets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_widgets_test.cpp LIBS tavo_game)
corvanel_add_test(framework_ai_overlay_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_overlay_test.cpp LIBS tavo_game)
corvanel_add_test(framework_title_page_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp LIBS tavo_game)
corvanel_add_test(framework_text_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_window_test.cpp LIBS tavo_game)
