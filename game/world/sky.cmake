# The sky's shared data, the sky pass, the dome, the sky's colours, the cloud
# deck, the cloud layer (blob and puff textures, billboards), the
# cloud-shadow texture, the star field, the sun and sky body, the sun's
# visibility measure and the sun overlay.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_billboards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_blob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_deck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_puffs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/cloud_shadow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_dome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sky_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/star_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sun_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sun_sprites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sky/sun_visibility.cpp)
