# Mission blocks and the mission event scripts: block defaults, the event
# table, the interpreter's commands, schedules, event counts and unit script
# lists, with the stand-ins of their neighbours recorded.
corvanel_add_test(flight_script_test GROUP flight_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/script/event_scripts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/mission_blocks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script/script_fixture.cpp
  LIBS corvanel_test_calls tavo_game)
