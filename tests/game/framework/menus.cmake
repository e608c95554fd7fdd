corvanel_add_test(framework_menu_2d_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_2d_test.cpp LIBS tavo_game)
corvanel_add_test(framework_message_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_text_test.cpp LIBS tavo_game)
corvanel_add_test(framework_menu_widgets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_widgets_test.cpp LIBS tavo_game)
corvanel_add_test(framework_ai_overlay_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_overlay_test.cpp LIBS tavo_game)
corvanel_add_test(framework_title_page_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp LIBS tavo_game)
corvanel_add_test(framework_text_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_window_test.cpp LIBS tavo_game)

# The development program on the synthetic boot disc with title data, end to end.
corvanel_add_test(framework_title_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_program_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synthetic_boot_disc.cpp ${CMAKE_CURRENT_LIST_DIR}/synthetic_disc_image.cpp LIBS tavo_game tavo_shell tavo_flavor_development LABELS display)
if(TARGET corvanel-dev)
  add_dependencies(framework_title_program_test corvanel-dev)
  target_compile_definitions(framework_title_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel-dev>")
else()
  add_dependencies(framework_title_program_test corvanel)
  target_compile_definitions(framework_title_program_test PRIVATE CORVANEL_DEV_PROGRAM="$<TARGET_FILE:corvanel>")
endif()
