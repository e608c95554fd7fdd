corvanel_add_test(framework_arena_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/arena_test.cpp LIBS tavo_game)
