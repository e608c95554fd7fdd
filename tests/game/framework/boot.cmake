# Game entry and boot, scene manager and CD loader. The fake CD drive is the
# tests' disc under the game's loader.
corvanel_add_test(framework_cd_loader_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_loader_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(framework_scene_manager_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_manager_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(framework_boot_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
  LIBS corvanel_game_fixtures)

# The development program on a synthetic disc, end to end.
corvanel_add_test(framework_boot_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_program_test.cpp
  LIBS corvanel_program_fixtures tavo_flavor_development LABELS display)
if(TARGET corvanel-dev)
  add_dependencies(framework_boot_program_test corvanel-dev)
  target_compile_definitions(framework_boot_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
else()
  add_dependencies(framework_boot_program_test corvanel)
  target_compile_definitions(framework_boot_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
endif()

# Benchmark: built, never run by ctest.
if(CORVANEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(framework_boot_bench ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp)
  target_link_libraries(framework_boot_bench PRIVATE corvanel_synthetic_disc tavo_game tavo_gs benchmark::benchmark)
  set_target_properties(framework_boot_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
