corvanel_add_test(framework_camera_setup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_setup_test.cpp LIBS tavo_game)
