# The terrain object pass, the unit drawing, the weapon and projectile models
# and the own aircraft per view, with the stand-ins of their neighbours
# recorded.
corvanel_add_test(world_objects_test GROUP world_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/objects/own_aircraft_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/terrain_objects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/unit_drawing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects/weapon_models_test.cpp
  LIBS tavo_game corvanel_test_calls)
