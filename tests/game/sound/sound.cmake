# The sound layer over the real SOUND and VAG services and a mixer of its own.
corvanel_add_test(sound_driver_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(sound_effects_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(sound_banks_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/banks_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(sound_streams_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams_test.cpp
  LIBS corvanel_game_fixtures)
# Positional sound and the flight sound channels.
corvanel_add_test(sound_flight_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/positional_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_channels_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(sound_emitters_test GROUP sound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/emitters_test.cpp
  LIBS corvanel_game_fixtures)

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(sound_emitters_bench ${CMAKE_CURRENT_LIST_DIR}/emitters_bench.cpp)
  target_link_libraries(sound_emitters_bench PRIVATE tavo_game corvanel_test_support benchmark::benchmark)
  set_target_properties(sound_emitters_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
