# Model definitions and instances, key-frame animation, joint matrices and
# joint packets.
corvanel_add_test(world_models_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/joints_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/key_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/model_defs_test.cpp
  LIBS tavo_game)
