# Saving: the memory-card layer, the save and HDD manager with the HDD file
# library, the save page, the HDD error scene and the HDD install page.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hdd_error_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hdd_install_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hdd_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_card_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_page.cpp)
