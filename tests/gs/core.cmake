# GS core tests and benchmarks.
corvanel_add_test(gs_core_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_local_memory_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_state_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gs_texture_test.cpp
  LIBS tavo_gs)

corvanel_add_test(gifdump_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gifdump_test.cpp
  LIBS tavo_gifdump)
