# Game entry and boot, scene manager, CD loader, the executable's static
# initialisers, and the stand-ins for the services of areas that have not
# landed yet.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/boot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cd_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_initialisers.cpp)
