corvanel_add_test(game_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pad_layer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vibration_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/usb_joy_test.cpp ${CMAKE_CURRENT_LIST_DIR}/game_input_fixture.cpp
  LIBS tavo_game tavo_ps2lib)
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(input_bench ${CMAKE_CURRENT_LIST_DIR}/input_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/game_input_fixture.cpp)
  target_link_libraries(input_bench PRIVATE tavo_game tavo_input corvanel_test_support corvanel_test_sdl_input
    GTest::gtest benchmark::benchmark)
  set_target_properties(input_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
