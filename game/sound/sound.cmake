# The sound layer: driver client, sound-effect voices and requests, banks and
# sample loading, streams and music, requests with explicit levels.
list(APPEND TAVO_GAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/banks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flight_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/positional_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_emitters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams.cpp)
