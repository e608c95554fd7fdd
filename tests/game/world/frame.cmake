# The flight frame render pass, the per-frame world state and the sky pass,
# with the stand-ins of their neighbours recorded.
corvanel_add_test(world_frame_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frame/flight_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/sky_pass_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/world_state_test.cpp
  LIBS corvanel_test_calls tavo_game)
