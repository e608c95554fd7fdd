# Game entry and boot, scene manager, CD loader and the executable's static
# initialisers.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cd_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_initialisers.cpp)
