# The stand-in call seam, the recorder tests put on it and the rand() draw count.
corvanel_add_test(framework_neighbour_calls_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/neighbour_calls_test.cpp
  LIBS corvanel_test_calls tavo_game)
