# Saving: the memory-card layer over a temporary folder card, the save and HDD
# manager with the HDD file library, the save page, the HDD error scene and
# the HDD install page.
corvanel_add_test(saving_memory_card_layer_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_card_layer_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(saving_save_manager_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_manager_test.cpp LIBS tavo_game)
corvanel_add_test(saving_save_page_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_page_test.cpp
  LIBS corvanel_game_fixtures)
corvanel_add_test(saving_hdd_error_scene_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdd_error_scene_test.cpp LIBS tavo_game)
corvanel_add_test(saving_hdd_install_page_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdd_install_page_test.cpp LIBS tavo_game)
corvanel_add_test(saving_hdd_library_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdd_library_test.cpp LIBS tavo_game)
corvanel_add_test(saving_hdd_library_calls_test GROUP saving_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hdd_library_calls_test.cpp
  LIBS tavo_game)
