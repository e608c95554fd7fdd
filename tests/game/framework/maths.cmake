corvanel_add_test(framework_maths_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/maths_test.cpp LIBS tavo_game)
