corvanel_add_test(framework_menu_2d_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_2d_test.cpp LIBS tavo_game)
