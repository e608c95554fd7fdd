# Game entry and boot, scene manager and CD loader. The fake CD drive is the
# tests' disc under the game's loader.
corvanel_add_test(cd_loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp LIBS tavo_game)
corvanel_add_test(scene_manager_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_manager_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp LIBS tavo_game)
corvanel_add_test(boot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_cd_drive.cpp ${CMAKE_CURRENT_LIST_DIR}/synthetic_boot_disc.cpp LIBS tavo_game)
