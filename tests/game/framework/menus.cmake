corvanel_add_test(framework_menu_2d_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_2d_test.cpp LIBS tavo_game)
corvanel_add_test(framework_message_text_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_text_test.cpp LIBS tavo_game)
corvanel_add_test(framework_menu_widgets_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_widgets_test.cpp LIBS tavo_game)
corvanel_add_test(framework_ai_overlay_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_overlay_test.cpp
  LIBS corvanel_test_calls tavo_game)
corvanel_add_test(framework_title_page_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_page_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(framework_host_menu_items_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_menu_items_test.cpp
  LIBS tavo_game)
corvanel_add_test(framework_text_window_test GROUP framework_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_window_test.cpp LIBS tavo_game)

# The development program on the synthetic boot disc with title data, end to end.
corvanel_add_test(framework_title_program_test SHARDS 2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_program_test.cpp
  LIBS corvanel_program_fixtures tavo_flavor_development LABELS display)
# The same with the keyboard as the live pad, pressed through the X server.
corvanel_add_test(framework_title_quit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_quit_test.cpp
  LIBS corvanel_program_fixtures tavo_flavor_development corvanel_test_sdl_input LABELS display LOCKS x_input)
foreach(t framework_title_program_test framework_title_quit_test)
  if(WIN32 AND t IN_LIST CORVANEL_WINDOWS_UNPORTED_TESTS)
    continue()
  endif()
  if(TARGET corvanel-dev)
    add_dependencies(${t} corvanel-dev)
    target_compile_definitions(${t} PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
  else()
    add_dependencies(${t} corvanel)
    target_compile_definitions(${t} PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
  endif()
endforeach()

# A synthetic menu page through the GS draw back end on lavapipe, against its
# golden picture (golden/menu_page.png; see the test for how to remake it).
corvanel_add_test(framework_menu_picture_gpu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_picture_gpu_test.cpp
  LIBS tavo_game render_gpu_fixture corvanel_test_golden LABELS display)
target_compile_definitions(framework_menu_picture_gpu_test PRIVATE CORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
