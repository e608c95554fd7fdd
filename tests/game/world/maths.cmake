# Matrix and vector routines, screen overlays, triangle clipping, the sky
# dome, the sky's colours, the cloud layer (blob and puff textures,
# billboards, the pass), the cloud deck, the cloud shadow, the star field and
# the sun's sprites, visibility measure and overlay.
corvanel_add_test(world_maths_test GROUP world_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/maths/matrix_routines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths/screen_overlays_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maths/triangle_clipping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_billboards_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_blob_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_deck_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_layer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_puffs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_review_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_shadow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_colours_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_dome_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/star_field_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sun_overlay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sun_sprites_test.cpp
  LIBS tavo_game corvanel_sky_fixture)
