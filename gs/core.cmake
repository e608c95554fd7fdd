# GS core: local memory, GS state and GIF packets, draw lists, textures and
# CLUTs, transfers.
list(APPEND TAVO_GS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/gs_local_memory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gs_state.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gs_draw.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gs_texture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gs_transfer.cpp)
