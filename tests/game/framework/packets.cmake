corvanel_add_test(framework_packets_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/packets_test.cpp LIBS tavo_game)
