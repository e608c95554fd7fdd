corvanel_add_test(framework_display_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp LIBS tavo_game)
