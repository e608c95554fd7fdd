# The start-up scene over a temporary folder card and the disc loader on a
# test drive.
corvanel_add_test(saving_startup_scene_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_scene_test.cpp
  LIBS corvanel_game_fixtures)

# The development program on the synthetic boot disc, from the boot through
# the start-up scene to its exits, end to end.
corvanel_add_test(saving_startup_program_test SHARDS 2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_program_test.cpp
  LIBS corvanel_program_fixtures tavo_flavor_development LABELS display)
if(TARGET corvanel-dev)
  add_dependencies(saving_startup_program_test corvanel-dev)
  target_compile_definitions(saving_startup_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
else()
  add_dependencies(saving_startup_program_test corvanel)
  target_compile_definitions(saving_startup_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
endif()
